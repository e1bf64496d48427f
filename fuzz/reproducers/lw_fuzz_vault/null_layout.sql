CREATE TABLE _vault_meta (class TEXT, layout TEXT);
INSERT INTO _vault_meta VALUES ('Note', NULL);
PRAGMA user_version = 2;
