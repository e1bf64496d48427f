/*
 * Reads, writes, checks, prints, compares, searches and frees trees of IFF-85 chunks. A chunk
 * function looks at the id and hands FORM, CAT, LIST and PROP to their group code, which calls the
 * chunk function again for each member. Other ids go to an extension chosen by form type and chunk
 * id, or are kept as raw bytes. A group owns its members, and parent pointers lead back up. A
 * stored size leaves out the chunk's own 8 byte header and its padding byte, and has to be up to
 * date before a tree is written.
 */
#include "serialization/vyx_iff.h"

#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

/* ------------------------------------------------------------------------------ */
/* Error reporting                                                                 */
/* ------------------------------------------------------------------------------ */

void IFF_errorCallbackStderr(const char* formatString, va_list ap) { vfprintf(stderr, formatString, ap); }

/* Callers may put their own function here to redirect messages, or NULL to silence them, which
   IFF_error tests for. */
void (*IFF_errorCallback)(const char* formatString, va_list ap) = IFF_errorCallbackStderr;

/* One message is often built from several calls, so a callback receives fragments and should not
   treat each call as a full line. */
void IFF_error(const char* formatString, ...) {
    va_list ap;
    va_start(ap, formatString);
    if (IFF_errorCallback) IFF_errorCallback(formatString, ap);
    va_end(ap);
}

/* Prints the four characters one by one because an id has no terminating zero, and %s would read
   past it. */
void IFF_errorId(const IFF_Id id) { IFF_error("%c%c%c%c", id[0], id[1], id[2], id[3]); }

/* Sends three fragments that together read, for example, "Error reading 'FORM'.chunkSize" and a
   line end. */
void IFF_readError(const IFF_Id chunkId, const char* attributeName) {
    IFF_error("Error reading '");
    IFF_errorId(chunkId);
    IFF_error("'.%s\n", attributeName);
}

void IFF_writeError(const IFF_Id chunkId, const char* attributeName) {
    IFF_error("Error writing '");
    IFF_errorId(chunkId);
    IFF_error("'.%s\n", attributeName);
}

/* ------------------------------------------------------------------------------ */
/* Printing                                                                        */
/* ------------------------------------------------------------------------------ */

void IFF_printIndent(FILE* file, unsigned int indentLevel, const char* formatString, ...) {
    va_list ap;
    /* Each level is two spaces wide, so level 3 indents by six. */
    for (unsigned int i = 0; i < indentLevel; i++) fputs("  ", file);
    va_start(ap, formatString);
    vfprintf(file, formatString, ap);
    va_end(ap);
}

/* ------------------------------------------------------------------------------ */
/* Identifiers                                                                     */
/* ------------------------------------------------------------------------------ */

void IFF_createId(IFF_Id id, const char* idString) {
    /* Ids are not terminated: copy up to four characters and pad a shorter text with zeros. */
    unsigned int i = 0;
    /* The length is tested before the character, so idString may itself be an unterminated four
       character id, as it is when a group type read from a file is passed on. A text such as "AB"
       becomes A, B and two zeros. */
    for (; i < sizeof(IFF_Id) && idString[i] != '\0'; i++) id[i] = idString[i];
    for (; i < sizeof(IFF_Id); i++) id[i] = '\0';
}

/* Returns 0 when the ids are equal, as strncmp does. The comparison ends after four characters, so
   neither side needs a terminator, and blanks count: "CAT " matches only with its trailing space. */
int IFF_compareId(const IFF_Id id1, const char* id2) { return strncmp(id1, id2, sizeof(IFF_Id)); }

/* chunkId and attributeName serve only the error message. The id is read as one item of four
   bytes, so a file that ends within it counts as a failure. */
int IFF_readId(FILE* file, IFF_Id id, const IFF_Id chunkId, const char* attributeName) {
    if (fread(id, sizeof(IFF_Id), 1, file) < 1) {
        IFF_readError(chunkId, attributeName);
        return 0;
    }
    return 1;
}

int IFF_writeId(FILE* file, const IFF_Id id, const IFF_Id chunkId, const char* attributeName) {
    if (fwrite(id, sizeof(IFF_Id), 1, file) < 1) {
        IFF_writeError(chunkId, attributeName);
        return 0;
    }
    return 1;
}

/* Accepts printable ASCII only. The zeros with which IFF_createId pads a short text fail this
   test, so an id of fewer than four letters has to be filled up with spaces to pass. */
int IFF_checkId(const IFF_Id id) {
    for (unsigned int i = 0; i < sizeof(IFF_Id); i++) {
        /* Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
           where it is unsigned, they fail the second. */
        if (id[i] < 0x20 || id[i] > 0x7e) {
            IFF_error("Illegal character: '%c' in ID!\n", id[i]);
            return 0;
        }
    }
    /* Only the first position is barred from holding a space; trailing ones, as in "CAT ", are
       fine. */
    if (id[0] == ' ') {
        IFF_error("Spaces may not precede an ID!\n");
        return 0;
    }
    return 1;
}

/* Ids that may not serve as the type of a FORM or PROP. The table is searched from start to end,
   so its order does not matter. */
static const char* const reservedFormTypes[] = {"LIST", "FORM", "PROP", "CAT ", "JJJJ", "LIS1", "LIS2", "LIS3",
                                                "LIS4", "LIS5", "LIS6", "LIS7", "LIS8", "LIS9", "FOR1", "FOR2",
                                                "FOR3", "FOR4", "FOR5", "FOR6", "FOR7", "FOR8", "FOR9", "CAT1",
                                                "CAT2", "CAT3", "CAT4", "CAT5", "CAT6", "CAT7", "CAT8", "CAT9"};

/* Stricter than IFF_checkId, which still has to pass first: lowercase letters, the full stop and
   the reserved ids are refused, while digits and trailing spaces are allowed. */
int IFF_checkFormType(const IFF_Id formType) {
    if (!IFF_checkId(formType)) return 0;
    for (unsigned int i = 0; i < sizeof(IFF_Id); i++) {
        if ((formType[i] >= 'a' && formType[i] <= 'z') || formType[i] == '.') {
            IFF_error("No lowercase characters or punctuation marks allowed in a form type ID!\n");
            return 0;
        }
    }
    for (unsigned int i = 0; i < sizeof(reservedFormTypes) / sizeof(reservedFormTypes[0]); i++) {
        if (IFF_compareId(formType, reservedFormTypes[i]) == 0) {
            IFF_error("Form type: '");
            IFF_errorId(formType);
            IFF_error("' not allowed!\n");
            return 0;
        }
    }
    return 1;
}

void IFF_printId(const IFF_Id id) { printf("%c%c%c%c", id[0], id[1], id[2], id[3]); }

/* ------------------------------------------------------------------------------ */
/* Big-endian integers                                                             */
/* ------------------------------------------------------------------------------ */

static int readBytes(FILE* file, uint8_t* bytes, size_t count, const IFF_Id chunkId, const char* attributeName) {
    /* With an item size of 1, fread returns the number of bytes read, so a partial read is
       noticed. The file position has then moved and is not put back. */
    if (fread(bytes, 1, count, file) < count) {
        IFF_readError(chunkId, attributeName);
        return 0;
    }
    return 1;
}

static int writeBytes(FILE* file, const uint8_t* bytes, size_t count, const IFF_Id chunkId, const char* attributeName) {
    if (fwrite(bytes, 1, count, file) < count) {
        IFF_writeError(chunkId, attributeName);
        return 0;
    }
    return 1;
}

int IFF_readUByte(FILE* file, uint8_t* value, const IFF_Id chunkId, const char* attributeName) {
    return readBytes(file, value, 1, chunkId, attributeName);
}

int IFF_writeUByte(FILE* file, uint8_t value, const IFF_Id chunkId, const char* attributeName) {
    return writeBytes(file, &value, 1, chunkId, attributeName);
}

/* Joins the bytes by shifting, so the result does not depend on the byte order of the machine:
   0x01 0x02 gives 0x0102, which is 258. On failure the target is left untouched. */
int IFF_readUWord(FILE* file, uint16_t* value, const IFF_Id chunkId, const char* attributeName) {
    uint8_t bytes[2];
    if (!readBytes(file, bytes, sizeof(bytes), chunkId, attributeName)) return 0;
    *value = (uint16_t)((bytes[0] << 8) | bytes[1]);
    return 1;
}

/* Puts the high byte first, the reverse of IFF_readUWord: 258 is written as 0x01 0x02. */
int IFF_writeUWord(FILE* file, uint16_t value, const IFF_Id chunkId, const char* attributeName) {
    const uint8_t bytes[2] = {(uint8_t)(value >> 8), (uint8_t)value};
    return writeBytes(file, bytes, sizeof(bytes), chunkId, attributeName);
}

/* Reads the bits as unsigned and then reinterprets them in two's complement: 0xFF 0xFE is 0xFFFE
   and becomes -2. */
int IFF_readWord(FILE* file, int16_t* value, const IFF_Id chunkId, const char* attributeName) {
    uint16_t raw;
    if (!IFF_readUWord(file, &raw, chunkId, attributeName)) return 0;
    *value = (int16_t)raw;
    return 1;
}

int IFF_writeWord(FILE* file, int16_t value, const IFF_Id chunkId, const char* attributeName) {
    return IFF_writeUWord(file, (uint16_t)value, chunkId, attributeName);
}

/* Each byte is widened to 32 bits before the shift, since shifting a promoted int by 24 could run
   into its sign bit. The bytes 00 00 01 0A give 266. */
int IFF_readULong(FILE* file, uint32_t* value, const IFF_Id chunkId, const char* attributeName) {
    uint8_t bytes[4];
    if (!readBytes(file, bytes, sizeof(bytes), chunkId, attributeName)) return 0;
    *value = ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | (uint32_t)bytes[3];
    return 1;
}

/* The casts keep the low eight bits of each shifted value, so 266 goes out as 00 00 01 0A. */
int IFF_writeULong(FILE* file, uint32_t value, const IFF_Id chunkId, const char* attributeName) {
    const uint8_t bytes[4] = {(uint8_t)(value >> 24), (uint8_t)(value >> 16), (uint8_t)(value >> 8), (uint8_t)value};
    return writeBytes(file, bytes, sizeof(bytes), chunkId, attributeName);
}

/* Chunk sizes are read through here. A size with its top bit set turns negative, and
   validateBodySize then refuses it. */
int IFF_readLong(FILE* file, int32_t* value, const IFF_Id chunkId, const char* attributeName) {
    uint32_t raw;
    if (!IFF_readULong(file, &raw, chunkId, attributeName)) return 0;
    *value = (int32_t)raw;
    return 1;
}

int IFF_writeLong(FILE* file, int32_t value, const IFF_Id chunkId, const char* attributeName) {
    return IFF_writeULong(file, (uint32_t)value, chunkId, attributeName);
}

/* ------------------------------------------------------------------------------ */
/* Padding                                                                         */
/* ------------------------------------------------------------------------------ */

int IFF_readPaddingByte(FILE* file, int32_t chunkSize, const IFF_Id chunkId) {
    /* A body of odd length is followed by one extra byte so that the next chunk starts at an even
       offset. That byte is not part of chunkSize: a body of 5 takes 6 bytes in the file. */
    if (chunkSize % 2 == 0) return 1;
    const int byte = fgetc(file);
    if (byte == EOF) {
        IFF_error("Unexpected end of file, while reading padding byte of '");
        IFF_errorId(chunkId);
        IFF_error("'\n");
        return 0;
    }
    /* A non-zero padding byte only causes a warning, because the position in the file is right
       either way. */
    if (byte != 0) IFF_error("WARNING: Padding byte is non-zero!\n");
    return 1;
}

/* Must follow the same parity rule as IFF_readPaddingByte and chunkExtent, or the sizes of the
   enclosing groups would no longer match the bytes written. */
int IFF_writePaddingByte(FILE* file, int32_t chunkSize, const IFF_Id chunkId) {
    if (chunkSize % 2 == 0) return 1;
    if (fputc(0, file) == EOF) {
        IFF_error("Cannot write padding byte of '");
        IFF_errorId(chunkId);
        IFF_error("'\n");
        return 0;
    }
    return 1;
}

/* ------------------------------------------------------------------------------ */
/* Bounds                                                                          */
/* ------------------------------------------------------------------------------ */

/* Bytes left after the current position, or INT64_MAX when the file cannot seek. */
static int64_t fileRemaining(FILE* file) {
    const off_t position = ftello(file);
    /* A stream without a position, such as a pipe, gets no limit here; a body that is cut short is
       then noticed by the read itself. */
    if (position < 0) return INT64_MAX;
    if (fseeko(file, 0, SEEK_END) != 0) {
        /* Clears the error indicator that the failed seek may have set, so that reading can go on. */
        clearerr(file);
        return INT64_MAX;
    }
    const off_t end = ftello(file);
    /* The position has to be restored, or the next read would start at the end of the file. If
       that fails, 0 is reported, so a body of any length is refused. */
    if (fseeko(file, position, SEEK_SET) != 0) return 0;
    if (end < position) return 0;
    return (int64_t)(end - position);
}

/* A negative size gives 0. On a stream that cannot seek, every other size gives 1, as the limit is
   then INT64_MAX. */
int IFF_fileHasBytes(FILE* file, int64_t size) { return size >= 0 && fileRemaining(file) >= size; }

/* The space a chunk of this body size takes in its parent, header and padding included. */
static int64_t chunkExtent(int32_t chunkSize) { return 8 + (int64_t)chunkSize + (chunkSize % 2 != 0 ? 1 : 0); }

/* PROP counts as a group here, because its body starts with a type and holds chunks like the other
   three. */
static int isGroupId(const IFF_Id chunkId) {
    return IFF_compareId(chunkId, IFF_ID_FORM) == 0 || IFF_compareId(chunkId, IFF_ID_CAT) == 0 ||
           IFF_compareId(chunkId, IFF_ID_LIST) == 0 || IFF_compareId(chunkId, IFF_ID_PROP) == 0;
}

/* A body must fit the bytes available to it (padding included) and a group body must
 * at least hold its type. */
static int validateBodySize(const IFF_Id chunkId, int32_t chunkSize, int64_t available) {
    /* Worked out in 64 bits so that the largest odd size cannot wrap when the padding is added. A
       body of 5 needs 6 bytes and is refused when only 5 are left. */
    const int64_t needed = (int64_t)chunkSize + (chunkSize % 2 != 0 ? 1 : 0);
    if (chunkSize < 0 || needed > available || (isGroupId(chunkId) && chunkSize < 4)) {
        IFF_error("ERROR: Invalid chunk size: %d of chunk: '", chunkSize);
        IFF_errorId(chunkId);
        IFF_error("'!\n");
        return 0;
    }
    return 1;
}

/* ------------------------------------------------------------------------------ */
/* Extensions                                                                      */
/* ------------------------------------------------------------------------------ */

const IFF_ChunkExtension* IFF_findFormExtension(const char* formType, const IFF_Id chunkId,
                                                const IFF_FormExtension* extension, unsigned int extensionLength) {
    /* Both tables must be sorted in ascending memcmp order of their four byte ids, or the binary
       searches miss entries. Without a form type, as for data chunks at the top level or directly
       in a CAT or LIST, no extension applies. */
    if (formType == NULL || extension == NULL) return NULL;

    const IFF_FormExtension* formExtension = NULL;
    unsigned int low = 0, high = extensionLength;
    /* The candidates are the entries from low up to but not including high. With 5 entries the
       first probe is 2; if the wanted type sorts after it, low becomes 3 and the next probe is 4. */
    while (low < high) {
        const unsigned int mid = low + (high - low) / 2;
        const int order = memcmp(extension[mid].formType, formType, sizeof(IFF_Id));
        if (order == 0) {
            formExtension = &extension[mid];
            break;
        }
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    /* An entry may exist without chunk extensions of its own; its data chunks are then handled as
       raw ones. */
    if (formExtension == NULL || formExtension->chunkExtensions == NULL) return NULL;

    /* Searches the chunk table of the form just found in the same way. The result points into the
       caller's table and is not to be freed. */
    low = 0;
    high = formExtension->chunkExtensionsLength;
    while (low < high) {
        const unsigned int mid = low + (high - low) / 2;
        const int order = memcmp(formExtension->chunkExtensions[mid].chunkId, chunkId, sizeof(IFF_Id));
        if (order == 0) return &formExtension->chunkExtensions[mid];
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return NULL;
}

/* ------------------------------------------------------------------------------ */
/* Generic chunks                                                                  */
/* ------------------------------------------------------------------------------ */

IFF_Chunk* IFF_allocateChunk(const char* chunkId, size_t chunkSize) {
    /* calloc zeroes what lies beyond the common header, so pointers and counts of a larger chunk
       type start empty. The size is raised to that of IFF_Chunk if need be, because the header
       fields are filled in below. */
    IFF_Chunk* chunk = (IFF_Chunk*)calloc(1, chunkSize < sizeof(IFF_Chunk) ? sizeof(IFF_Chunk) : chunkSize);
    if (chunk == NULL) return NULL;
    chunk->parent = NULL;
    IFF_createId(chunk->chunkId, chunkId);
    chunk->chunkSize = 0;
    return chunk;
}

/* Adds the full space of a member to a group's size. A group of size 4 that gains a chunk with a
   body of 5 grows by 8 for the header, 5 for the body and 1 for padding, to 18. */
int32_t IFF_incrementChunkSize(int32_t chunkSize, const IFF_Chunk* chunk) {
    return (int32_t)((int64_t)chunkSize + chunkExtent(chunk->chunkSize));
}

static int isList(const IFF_Chunk* chunk) { return IFF_compareId(chunk->chunkId, IFF_ID_LIST) == 0; }

/* Readers that know the bytes left to them; the public kind readers wrap these. */
static IFF_Chunk* readChunkWithin(FILE* file, const char* formType, const IFF_FormExtension* extension,
                                  unsigned int extensionLength, int64_t available, unsigned int depth);
static IFF_Group* readGroupBody(FILE* file, const char* chunkId, int32_t chunkSize, const char* groupTypeName,
                                int groupTypeIsFormType, const IFF_FormExtension* extension,
                                unsigned int extensionLength, unsigned int depth);
static IFF_List* readListBody(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension,
                              unsigned int extensionLength, unsigned int depth);
static IFF_RawChunk* readRawChunkBody(FILE* file, const char* chunkId, int32_t chunkSize);

/* Reads one chunk with its header and, when successful, leaves the file at the start of the next
   one. formType is the type of the enclosing FORM or PROP, or NULL; available counts the bytes
   left including this header; depth is the number of groups already around the chunk. */
static IFF_Chunk* readChunkWithin(FILE* file, const char* formType, const IFF_FormExtension* extension,
                                  unsigned int extensionLength, int64_t available, unsigned int depth) {
    IFF_Id chunkId;
    int32_t chunkSize;

    /* No id is known yet, so question marks stand in for it in the error message. */
    if (!IFF_readId(file, chunkId, "????", "chunkId")) return NULL;
    if (!IFF_readLong(file, &chunkSize, chunkId, "chunkSize")) return NULL;
    /* The 8 bytes of id and size are already used up: with 20 bytes available the body and its
       padding may take 12. */
    if (!validateBodySize(chunkId, chunkSize, available - 8)) return NULL;

    /* Each nested group adds calls on the stack, so the limit bounds the recursion however a file
       is built. Data chunks do not nest and are not limited. */
    if (isGroupId(chunkId) && depth >= IFF_MAX_NESTING_DEPTH) {
        IFF_error("ERROR: Chunks are nested too deep!\n");
        return NULL;
    }

    /* FORM and PROP pass 1 so that their type selects the extensions for their members; CAT passes
       0, and its members get no form type. */
    if (IFF_compareId(chunkId, IFF_ID_FORM) == 0)
        return (IFF_Chunk*)readGroupBody(file, IFF_ID_FORM, chunkSize, "formType", 1, extension, extensionLength,
                                         depth + 1);
    if (IFF_compareId(chunkId, IFF_ID_CAT) == 0)
        return (IFF_Chunk*)readGroupBody(file, IFF_ID_CAT, chunkSize, "contentsType", 0, extension, extensionLength,
                                         depth + 1);
    if (IFF_compareId(chunkId, IFF_ID_PROP) == 0)
        return (IFF_Chunk*)readGroupBody(file, IFF_ID_PROP, chunkSize, "formType", 1, extension, extensionLength,
                                         depth + 1);
    if (IFF_compareId(chunkId, IFF_ID_LIST) == 0)
        return (IFF_Chunk*)readListBody(file, chunkSize, extension, extensionLength, depth + 1);

    const IFF_ChunkExtension* chunkExtension = IFF_findFormExtension(formType, chunkId, extension, extensionLength);
    /* An extension reader must consume the padding byte as well and store the given size in the
       chunk, because readSubChunks works out the next position from that size. */
    if (chunkExtension != NULL) return chunkExtension->readChunk(file, chunkSize);
    return (IFF_Chunk*)readRawChunkBody(file, chunkId, chunkSize);
}

IFF_Chunk* IFF_readChunk(FILE* file, const char* formType, const IFF_FormExtension* extension,
                         unsigned int extensionLength) {
    /* A chunk read from here counts as the outermost one, at depth 0, and may use all that is left
       of the file. */
    return readChunkWithin(file, formType, extension, extensionLength, fileRemaining(file), 0);
}

static const IFF_Chunk* const* subChunks(const IFF_Group* group) { return (const IFF_Chunk* const*)group->chunk; }

/* Writes the header from the stored size without recomputing it. After a change deep in a tree,
   IFF_updateChunkSizes has to run first, or the header will not match the body. */
int IFF_writeChunk(FILE* file, const IFF_Chunk* chunk, const char* formType, const IFF_FormExtension* extension,
                   unsigned int extensionLength) {
    if (!IFF_writeId(file, chunk->chunkId, chunk->chunkId, "chunkId")) return 0;
    if (!IFF_writeLong(file, chunk->chunkSize, chunk->chunkId, "chunkSize")) return 0;

    if (IFF_compareId(chunk->chunkId, IFF_ID_FORM) == 0)
        return IFF_writeForm(file, (const IFF_Form*)chunk, extension, extensionLength);
    if (IFF_compareId(chunk->chunkId, IFF_ID_CAT) == 0)
        return IFF_writeCAT(file, (const IFF_CAT*)chunk, extension, extensionLength);
    if (IFF_compareId(chunk->chunkId, IFF_ID_LIST) == 0)
        return IFF_writeList(file, (const IFF_List*)chunk, extension, extensionLength);
    if (IFF_compareId(chunk->chunkId, IFF_ID_PROP) == 0)
        return IFF_writeProp(file, (const IFF_Prop*)chunk, extension, extensionLength);

    const IFF_ChunkExtension* chunkExtension =
        IFF_findFormExtension(formType, chunk->chunkId, extension, extensionLength);
    /* The extension writes the body and its padding; id and size are already in the file. */
    if (chunkExtension != NULL) return chunkExtension->writeChunk(file, chunk);
    return IFF_writeRawChunk(file, (const IFF_RawChunk*)chunk);
}

/* Checks the id, then lets the group or extension judge the contents. Returns 1 when all is well. */
int IFF_checkChunk(const IFF_Chunk* chunk, const char* formType, const IFF_FormExtension* extension,
                   unsigned int extensionLength) {
    if (!IFF_checkId(chunk->chunkId)) return 0;

    if (IFF_compareId(chunk->chunkId, IFF_ID_FORM) == 0)
        return IFF_checkForm((const IFF_Form*)chunk, extension, extensionLength);
    if (IFF_compareId(chunk->chunkId, IFF_ID_CAT) == 0)
        return IFF_checkCAT((const IFF_CAT*)chunk, extension, extensionLength);
    if (IFF_compareId(chunk->chunkId, IFF_ID_LIST) == 0)
        return IFF_checkList((const IFF_List*)chunk, extension, extensionLength);
    if (IFF_compareId(chunk->chunkId, IFF_ID_PROP) == 0)
        return IFF_checkProp((const IFF_Prop*)chunk, extension, extensionLength);

    const IFF_ChunkExtension* chunkExtension =
        IFF_findFormExtension(formType, chunk->chunkId, extension, extensionLength);
    if (chunkExtension != NULL) return chunkExtension->checkChunk(chunk);
    /* A chunk that nobody has registered is accepted as it is, since nothing is known about its
       contents. */
    return 1;
}

/* formType and the extension table must be those the chunk was read or built with. They decide
   whether the memory is treated as an extension's structure or as a raw chunk. */
void IFF_freeChunk(IFF_Chunk* chunk, const char* formType, const IFF_FormExtension* extension,
                   unsigned int extensionLength) {
    if (chunk == NULL) return;

    if (IFF_compareId(chunk->chunkId, IFF_ID_FORM) == 0) {
        IFF_freeForm((IFF_Form*)chunk, extension, extensionLength);
    } else if (IFF_compareId(chunk->chunkId, IFF_ID_CAT) == 0) {
        IFF_freeCAT((IFF_CAT*)chunk, extension, extensionLength);
    } else if (IFF_compareId(chunk->chunkId, IFF_ID_LIST) == 0) {
        IFF_freeList((IFF_List*)chunk, extension, extensionLength);
    } else if (IFF_compareId(chunk->chunkId, IFF_ID_PROP) == 0) {
        IFF_freeProp((IFF_Prop*)chunk, extension, extensionLength);
    } else {
        const IFF_ChunkExtension* chunkExtension =
            IFF_findFormExtension(formType, chunk->chunkId, extension, extensionLength);
        if (chunkExtension != NULL) {
            /* The extension releases only what the chunk points to; the structure itself is freed
               on the next line. The group functions and IFF_freeRawChunk free their own structure. */
            chunkExtension->freeChunk(chunk);
            free(chunk);
        } else {
            IFF_freeRawChunk((IFF_RawChunk*)chunk);
        }
    }
}

/* Prints to stdout as nested blocks; the contents go one level deeper than the id, and the closing
   brace returns to the level of the opening line. */
void IFF_printChunk(const IFF_Chunk* chunk, unsigned int indentLevel, const char* formType,
                    const IFF_FormExtension* extension, unsigned int extensionLength) {
    IFF_printIndent(stdout, indentLevel, "'");
    IFF_printId(chunk->chunkId);
    printf("' = {\n");
    IFF_printIndent(stdout, indentLevel + 1, "chunkSize = %d;\n", chunk->chunkSize);

    if (IFF_compareId(chunk->chunkId, IFF_ID_FORM) == 0) {
        IFF_printForm((const IFF_Form*)chunk, indentLevel + 1, extension, extensionLength);
    } else if (IFF_compareId(chunk->chunkId, IFF_ID_CAT) == 0) {
        IFF_printCAT((const IFF_CAT*)chunk, indentLevel + 1, extension, extensionLength);
    } else if (IFF_compareId(chunk->chunkId, IFF_ID_LIST) == 0) {
        IFF_printList((const IFF_List*)chunk, indentLevel + 1, extension, extensionLength);
    } else if (IFF_compareId(chunk->chunkId, IFF_ID_PROP) == 0) {
        IFF_printProp((const IFF_Prop*)chunk, indentLevel + 1, extension, extensionLength);
    } else {
        const IFF_ChunkExtension* chunkExtension =
            IFF_findFormExtension(formType, chunk->chunkId, extension, extensionLength);
        if (chunkExtension != NULL)
            chunkExtension->printChunk(chunk, indentLevel + 1);
        else
            IFF_printRawChunk((const IFF_RawChunk*)chunk, indentLevel + 1);
    }

    IFF_printIndent(stdout, indentLevel, "}\n\n");
}

/* Returns 1 for equal and 0 for different chunks, the opposite sense of IFF_compareId. Ids and
   sizes are compared first, so from there on both chunks are of the same kind and can be cast
   alike. */
int IFF_compareChunk(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2, const char* formType,
                     const IFF_FormExtension* extension, unsigned int extensionLength) {
    if (memcmp(chunk1->chunkId, chunk2->chunkId, sizeof(IFF_Id)) != 0) return 0;
    if (chunk1->chunkSize != chunk2->chunkSize) return 0;

    if (IFF_compareId(chunk1->chunkId, IFF_ID_FORM) == 0)
        return IFF_compareForm((const IFF_Form*)chunk1, (const IFF_Form*)chunk2, extension, extensionLength);
    if (IFF_compareId(chunk1->chunkId, IFF_ID_CAT) == 0)
        return IFF_compareCAT((const IFF_CAT*)chunk1, (const IFF_CAT*)chunk2, extension, extensionLength);
    if (IFF_compareId(chunk1->chunkId, IFF_ID_LIST) == 0)
        return IFF_compareList((const IFF_List*)chunk1, (const IFF_List*)chunk2, extension, extensionLength);
    if (IFF_compareId(chunk1->chunkId, IFF_ID_PROP) == 0)
        return IFF_compareProp((const IFF_Prop*)chunk1, (const IFF_Prop*)chunk2, extension, extensionLength);

    const IFF_ChunkExtension* chunkExtension =
        IFF_findFormExtension(formType, chunk1->chunkId, extension, extensionLength);
    if (chunkExtension != NULL) return chunkExtension->compareChunk(chunk1, chunk2);
    return IFF_compareRawChunk((const IFF_RawChunk*)chunk1, (const IFF_RawChunk*)chunk2);
}

/* The returned array belongs to the caller, who frees it; the forms in it still belong to the
   tree. Data chunks and PROPs yield NULL with a length of 0. */
IFF_Form** IFF_searchFormsFromArray(IFF_Chunk* chunk, const char** formTypes, unsigned int formTypesLength,
                                    unsigned int* formsLength) {
    if (IFF_compareId(chunk->chunkId, IFF_ID_FORM) == 0)
        return IFF_searchFormsInForm((IFF_Form*)chunk, formTypes, formTypesLength, formsLength);
    if (IFF_compareId(chunk->chunkId, IFF_ID_CAT) == 0)
        return IFF_searchFormsInCAT((IFF_CAT*)chunk, formTypes, formTypesLength, formsLength);
    if (IFF_compareId(chunk->chunkId, IFF_ID_LIST) == 0)
        return IFF_searchFormsInList((IFF_List*)chunk, formTypes, formTypesLength, formsLength);
    *formsLength = 0;
    return NULL;
}

/* A data chunk matches none of the branches and keeps its size, which was set together with its
   data. */
static void updateSizeOf(IFF_Chunk* chunk) {
    if (IFF_compareId(chunk->chunkId, IFF_ID_FORM) == 0)
        IFF_updateFormChunkSizes((IFF_Form*)chunk);
    else if (IFF_compareId(chunk->chunkId, IFF_ID_CAT) == 0)
        IFF_updateCATChunkSizes((IFF_CAT*)chunk);
    else if (IFF_compareId(chunk->chunkId, IFF_ID_LIST) == 0)
        IFF_updateListChunkSizes((IFF_List*)chunk);
    else if (IFF_compareId(chunk->chunkId, IFF_ID_PROP) == 0)
        IFF_updatePropChunkSizes((IFF_Prop*)chunk);
}

/* Goes from the given chunk up to the root, so each parent adds up sizes that are already renewed.
   If a raw chunk in a FORM in a CAT now holds 10 bytes, the FORM becomes 4 + 18 = 22 and the CAT 4
   + 30 = 34. Chunks beside or below this path are not recomputed. */
void IFF_updateChunkSizes(IFF_Chunk* chunk) {
    for (IFF_Chunk* current = chunk; current != NULL; current = (IFF_Chunk*)current->parent) updateSizeOf(current);
}

/* ------------------------------------------------------------------------------ */
/* Raw chunks                                                                      */
/* ------------------------------------------------------------------------------ */

IFF_RawChunk* IFF_createRawChunk(const char* chunkId) {
    IFF_RawChunk* rawChunk = (IFF_RawChunk*)IFF_allocateChunk(chunkId, sizeof(IFF_RawChunk));
    if (rawChunk != NULL) rawChunk->chunkData = NULL;
    return rawChunk;
}

/* Takes over chunkData, which must come from malloc or be NULL, because it is later given to free.
   The sizes of enclosing groups do not change; call IFF_updateChunkSizes when the chunk is already
   in a tree. */
void IFF_setRawChunkData(IFF_RawChunk* rawChunk, uint8_t* chunkData, int32_t chunkSize) {
    /* Passing the block already held keeps it, which allows changing the size alone. */
    if (rawChunk->chunkData != chunkData) free(rawChunk->chunkData);
    rawChunk->chunkData = chunkData;
    rawChunk->chunkSize = chunkSize;
}

/* Stores a copy without the terminating zero, so "abc" gives a body of 3 bytes. The caller keeps
   its own text. */
void IFF_setTextData(IFF_RawChunk* rawChunk, const char* text) {
    const size_t length = strlen(text);
    uint8_t* data = NULL;
    /* An empty text needs no block; the chunk then has no data and size 0. */
    if (length > 0) {
        data = (uint8_t*)malloc(length);
        /* The old contents are still in place at this point, so running out of memory leaves the
           chunk as it was. */
        if (data == NULL) return;
        memcpy(data, text, length);
    }
    IFF_setRawChunkData(rawChunk, data, (int32_t)length);
}

/* Expects a size that has already been validated, and a file positioned just behind the header. */
static IFF_RawChunk* readRawChunkBody(FILE* file, const char* chunkId, int32_t chunkSize) {
    IFF_RawChunk* rawChunk = IFF_createRawChunk(chunkId);
    if (rawChunk == NULL) return NULL;
    rawChunk->chunkSize = chunkSize;

    /* An empty body keeps chunkData at NULL, which the writing, printing and comparing functions
       allow for. */
    if (chunkSize > 0) {
        rawChunk->chunkData = (uint8_t*)malloc((size_t)chunkSize);
        if (rawChunk->chunkData == NULL) {
            /* No data block exists yet, so freeing the structure is enough; the later failures go
               through IFF_freeRawChunk to release both. */
            free(rawChunk);
            return NULL;
        }
        if (fread(rawChunk->chunkData, 1, (size_t)chunkSize, file) < (size_t)chunkSize) {
            IFF_error("Error reading raw chunk body of chunk: '");
            IFF_errorId(chunkId);
            IFF_error("'\n");
            IFF_freeRawChunk(rawChunk);
            return NULL;
        }
    }
    if (!IFF_readPaddingByte(file, chunkSize, chunkId)) {
        IFF_freeRawChunk(rawChunk);
        return NULL;
    }
    return rawChunk;
}

/* For callers that have read the header themselves. The size is checked against the rest of the
   file before memory of that size is requested. */
IFF_RawChunk* IFF_readRawChunk(FILE* file, const char* chunkId, int32_t chunkSize) {
    if (!validateBodySize(chunkId, chunkSize, fileRemaining(file))) return NULL;
    return readRawChunkBody(file, chunkId, chunkSize);
}

int IFF_writeRawChunk(FILE* file, const IFF_RawChunk* rawChunk) {
    /* A size above 0 without data is reported as a write error, since the header has already
       promised those bytes. */
    if (rawChunk->chunkSize > 0 &&
        (rawChunk->chunkData == NULL ||
         fwrite(rawChunk->chunkData, 1, (size_t)rawChunk->chunkSize, file) < (size_t)rawChunk->chunkSize)) {
        IFF_error("Error writing raw chunk body of chunk '");
        IFF_errorId(rawChunk->chunkId);
        IFF_error("'\n");
        return 0;
    }
    return IFF_writePaddingByte(file, rawChunk->chunkSize, rawChunk->chunkId);
}

/* Frees data and structure together, so a raw chunk must not be used afterwards. NULL is accepted. */
void IFF_freeRawChunk(IFF_RawChunk* rawChunk) {
    if (rawChunk == NULL) return;
    free(rawChunk->chunkData);
    free(rawChunk);
}

void IFF_printText(const IFF_RawChunk* rawChunk, unsigned int indentLevel) {
    IFF_printIndent(stdout, indentLevel, "text = '\n");
    /* Prints the indentation alone; the characters follow one at a time because the data has no
       terminating zero. */
    IFF_printIndent(stdout, indentLevel + 1, "%s", "");
    for (int32_t i = 0; i < rawChunk->chunkSize && rawChunk->chunkData != NULL; i++) putchar(rawChunk->chunkData[i]);
    printf("\n");
    IFF_printIndent(stdout, indentLevel, "';\n");
}

void IFF_printRaw(const IFF_RawChunk* rawChunk, unsigned int indentLevel) {
    IFF_printIndent(stdout, indentLevel, "bytes = \n");
    IFF_printIndent(stdout, indentLevel + 1, "%s", "");
    for (int32_t i = 0; i < rawChunk->chunkSize && rawChunk->chunkData != NULL; i++) {
        /* Starts a new row after every ten bytes; the test for i > 0 avoids an empty row at the
           beginning. */
        if (i > 0 && i % 10 == 0) {
            printf("\n");
            IFF_printIndent(stdout, indentLevel + 1, "%s", "");
        }
        /* Adds the leading zero that %x leaves out, so 10 is shown as 0a and the columns line up. */
        if (rawChunk->chunkData[i] < 0x10) printf("0");
        printf("%x ", rawChunk->chunkData[i]);
    }
    printf("\n");
    IFF_printIndent(stdout, indentLevel, ";\n");
}

/* TEXT chunks are shown as characters, other ids as hexadecimal bytes. */
void IFF_printRawChunk(const IFF_RawChunk* rawChunk, unsigned int indentLevel) {
    if (IFF_compareId(rawChunk->chunkId, IFF_ID_TEXT) == 0)
        IFF_printText(rawChunk, indentLevel);
    else
        IFF_printRaw(rawChunk, indentLevel);
}

int IFF_compareRawChunk(const IFF_RawChunk* rawChunk1, const IFF_RawChunk* rawChunk2) {
    if (rawChunk1->chunkSize != rawChunk2->chunkSize) return 0;
    /* Two empty bodies are equal whatever their pointers hold. */
    if (rawChunk1->chunkSize <= 0) return 1;
    /* memcmp must not be given NULL. If just one side lacks its data the chunks differ; if both
       do, they count as equal. */
    if (rawChunk1->chunkData == NULL || rawChunk2->chunkData == NULL)
        return rawChunk1->chunkData == rawChunk2->chunkData;
    return memcmp(rawChunk1->chunkData, rawChunk2->chunkData, (size_t)rawChunk1->chunkSize) == 0;
}

/* ------------------------------------------------------------------------------ */
/* Groups                                                                          */
/* ------------------------------------------------------------------------------ */

void IFF_initGroup(IFF_Group* group, const char* groupType) {
    /* The type id is part of the body, so a group without members already has size 4. */
    group->chunkSize = 4;
    IFF_createId(group->groupType, groupType);
    group->chunkLength = 0;
    group->chunk = NULL;
}

/* Serves FORM, CAT and PROP, which share the layout of IFF_Group. A LIST needs room for its PROPs
   too and is allocated by IFF_createList. */
IFF_Group* IFF_createGroup(const char* chunkId, const char* groupType) {
    IFF_Group* group = (IFF_Group*)IFF_allocateChunk(chunkId, sizeof(IFF_Group));
    if (group != NULL) IFF_initGroup(group, groupType);
    return group;
}

static int appendChunk(IFF_Chunk*** array, uint32_t* length, IFF_Chunk* chunk) {
    /* Grows by one slot per call; with a NULL array realloc acts like malloc. If it fails, the old
       block stays valid and neither array nor length has changed. */
    IFF_Chunk** grown = (IFF_Chunk**)realloc(*array, ((size_t)*length + 1) * sizeof(IFF_Chunk*));
    if (grown == NULL) return 0;
    grown[*length] = chunk;
    *array = grown;
    (*length)++;
    return 1;
}

/* On success the group owns the chunk and will free it. On failure the chunk's parent is not set
   and the caller still owns it. The size is returned in both cases, so it does not tell whether
   the addition worked. */
int32_t IFF_addToGroup(IFF_Group* group, IFF_Chunk* chunk) {
    if (appendChunk(&group->chunk, &group->chunkLength, chunk)) {
        chunk->parent = group;
        /* Only this group grows. If it already sits in another one, the outer sizes need
           IFF_updateChunkSizes. */
        group->chunkSize = IFF_incrementChunkSize(group->chunkSize, chunk);
    }
    return group->chunkSize;
}

/* Reads sub-chunks until the declared body is consumed. Every sub-chunk has to fit in
 * what is left of its parent, so a damaged size can neither run past the group nor make
 * the loop overshoot it. */
static int readSubChunks(FILE* file, IFF_Chunk* group, int32_t chunkSize, const char* subFormType,
                         const IFF_FormExtension* extension, unsigned int extensionLength, unsigned int depth,
                         int (*add)(IFF_Chunk* group, IFF_Chunk* subChunk)) {
    /* The type id has been read and counts towards the body. With a declared size of 30, a member
       with a body of 5 takes 14 and brings this to 18, and one with a body of 4 takes 12 and ends
       the loop at exactly 30. */
    int64_t consumed = 4;
    while (consumed < chunkSize) {
        const int64_t remaining = (int64_t)chunkSize - consumed;
        /* A chunk needs 8 bytes for id and size alone, so a shorter rest cannot be one. */
        if (remaining < 8) {
            IFF_error("ERROR: %d bytes left in '", (int)remaining);
            IFF_errorId(group->chunkId);
            IFF_error("' are too few for a chunk!\n");
            return 0;
        }
        /* The rest of this group is the limit for the member, which is tighter than the rest of
           the file. */
        IFF_Chunk* subChunk = readChunkWithin(file, subFormType, extension, extensionLength, remaining, depth);
        if (subChunk == NULL) return 0;
        if (!add(group, subChunk)) {
            /* The chunk did not reach the group, so freeing the group would miss it. Members added
               earlier are released by the caller together with the group. */
            IFF_freeChunk(subChunk, subFormType, extension, extensionLength);
            return 0;
        }
        /* Counts header and padding as well, the same amount by which the file position has moved. */
        consumed += chunkExtent(subChunk->chunkSize);
    }
    return 1;
}

/* IFF_addToGroup returns a size and not a status, so success is read from the parent pointer,
   which is set only after the append has worked. */
static int addToGroupChecked(IFF_Chunk* group, IFF_Chunk* subChunk) {
    IFF_addToGroup((IFF_Group*)group, subChunk);
    return subChunk->parent == (IFF_Group*)group;
}

/* Reads the type, creates the group and then fills it from the file. It relies on a chunkSize of
   at least 4, which validateBodySize ensures for groups. */
static IFF_Group* readGroupBody(FILE* file, const char* chunkId, int32_t chunkSize, const char* groupTypeName,
                                int groupTypeIsFormType, const IFF_FormExtension* extension,
                                unsigned int extensionLength, unsigned int depth) {
    IFF_Id groupType;
    if (!IFF_readId(file, groupType, chunkId, groupTypeName)) return NULL;

    IFF_Group* group = IFF_createGroup(chunkId, groupType);
    if (group == NULL) return NULL;

    /* For a FORM or PROP its own type is handed down to find extensions; it points into the group,
       which outlives the call. */
    if (!readSubChunks(file, (IFF_Chunk*)group, chunkSize, groupTypeIsFormType ? group->groupType : NULL, extension,
                       extensionLength, depth, addToGroupChecked)) {
        IFF_error("Error while reading chunk!\n");
        /* Releases the group with the members read so far. The form type can be NULL, since a
           group passes its own type on to its members. */
        IFF_freeChunk((IFF_Chunk*)group, NULL, extension, extensionLength);
        return NULL;
    }
    /* The additions have counted the size up from 4; the size declared in the file takes its
       place. */
    group->chunkSize = chunkSize;
    return group;
}

/* Entry for callers that have read the header already. The group itself is the first level of
   nesting, so its members start at depth 1. */
IFF_Group* IFF_readGroup(FILE* file, const char* chunkId, int32_t chunkSize, const char* groupTypeName,
                         int groupTypeIsFormType, const IFF_FormExtension* extension, unsigned int extensionLength) {
    if (!validateBodySize(chunkId, chunkSize, fileRemaining(file))) return NULL;
    return readGroupBody(file, chunkId, chunkSize, groupTypeName, groupTypeIsFormType, extension, extensionLength, 1);
}

int IFF_writeGroupSubChunks(FILE* file, const IFF_Group* group, const char* formType,
                            const IFF_FormExtension* extension, unsigned int extensionLength) {
    for (uint32_t i = 0; i < group->chunkLength; i++) {
        if (!IFF_writeChunk(file, subChunks(group)[i], formType, extension, extensionLength)) {
            IFF_error("Error writing chunk!\n");
            return 0;
        }
    }
    return 1;
}

/* Writes the body only: the type and then the members. The header comes from IFF_writeChunk, so
   calling this directly gives a group without id and size. */
int IFF_writeGroup(FILE* file, const IFF_Group* group, const char* formType, const char* groupTypeName,
                   const IFF_FormExtension* extension, unsigned int extensionLength) {
    if (!IFF_writeId(file, group->groupType, group->chunkId, groupTypeName)) return 0;
    return IFF_writeGroupSubChunks(file, group, formType, extension, extensionLength);
}

/* Compares the stored size with the one computed from the members, which shows a group whose size
   was not renewed after a change. */
int IFF_checkGroupChunkSize(const IFF_Group* group, int32_t chunkSize) {
    if (group->chunkSize != chunkSize) {
        IFF_error("Chunk size mismatch! ");
        IFF_errorId(group->chunkId);
        IFF_error(" size: %d, while body has: %d\n", group->chunkSize, chunkSize);
        return 0;
    }
    return 1;
}

int IFF_checkGroupSubChunks(const IFF_Group* group,
                            int (*subChunkCheck)(const IFF_Group* group, const IFF_Chunk* subChunk),
                            const char* formType, const IFF_FormExtension* extension, unsigned int extensionLength) {
    for (uint32_t i = 0; i < group->chunkLength; i++) {
        const IFF_Chunk* subChunk = subChunks(group)[i];
        /* First asks whether this kind of member may stand in this kind of group, then checks the
           member itself. A NULL check skips the first question. */
        if (subChunkCheck != NULL && !subChunkCheck(group, subChunk)) return 0;
        if (!IFF_checkChunk(subChunk, formType, extension, extensionLength)) return 0;
    }
    return 1;
}

/* Adds up the stored sizes of the direct members and does not recompute them, so the members must
   be up to date. PROPs of a LIST are kept elsewhere and are not counted here. */
static int32_t computeGroupSize(const IFF_Group* group) {
    int32_t size = 4;
    for (uint32_t i = 0; i < group->chunkLength; i++) size = IFF_incrementChunkSize(size, subChunks(group)[i]);
    return size;
}

/* Checks type, members and size in that order, so by the time the size is compared the members'
   own sizes have been confirmed. */
int IFF_checkGroup(const IFF_Group* group, int (*groupTypeCheck)(const IFF_Id groupType),
                   int (*subChunkCheck)(const IFF_Group* group, const IFF_Chunk* subChunk), const char* formType,
                   const IFF_FormExtension* extension, unsigned int extensionLength) {
    if (!groupTypeCheck(group->groupType)) return 0;
    if (!IFF_checkGroupSubChunks(group, subChunkCheck, formType, extension, extensionLength)) return 0;
    return IFF_checkGroupChunkSize(group, computeGroupSize(group));
}

/* Frees the members and their array but not the group structure, which the calling function for
   each kind frees afterwards. */
void IFF_freeGroup(IFF_Group* group, const char* formType, const IFF_FormExtension* extension,
                   unsigned int extensionLength) {
    for (uint32_t i = 0; i < group->chunkLength; i++)
        IFF_freeChunk(group->chunk[i], formType, extension, extensionLength);
    free(group->chunk);
}

void IFF_printGroupType(const char* groupTypeName, const IFF_Id groupType, unsigned int indentLevel) {
    IFF_printIndent(stdout, indentLevel, "%s = '", groupTypeName);
    IFF_printId(groupType);
    printf("';\n");
}

void IFF_printGroupSubChunks(const IFF_Group* group, unsigned int indentLevel, const char* formType,
                             const IFF_FormExtension* extension, unsigned int extensionLength) {
    IFF_printIndent(stdout, indentLevel, "[\n");
    for (uint32_t i = 0; i < group->chunkLength; i++)
        IFF_printChunk(subChunks(group)[i], indentLevel + 1, formType, extension, extensionLength);
    IFF_printIndent(stdout, indentLevel, "];\n");
}

void IFF_printGroup(const IFF_Group* group, unsigned int indentLevel, const char* formType, const char* groupTypeName,
                    const IFF_FormExtension* extension, unsigned int extensionLength) {
    IFF_printGroupType(groupTypeName, group->groupType, indentLevel);
    IFF_printGroupSubChunks(group, indentLevel, formType, extension, extensionLength);
}

/* Members are compared pairwise by position, so the same chunks in another order make the groups
   different. */
int IFF_compareGroup(const IFF_Group* group1, const IFF_Group* group2, const char* formType,
                     const IFF_FormExtension* extension, unsigned int extensionLength) {
    if (memcmp(group1->groupType, group2->groupType, sizeof(IFF_Id)) != 0) return 0;
    if (group1->chunkLength != group2->chunkLength) return 0;
    for (uint32_t i = 0; i < group1->chunkLength; i++) {
        if (!IFF_compareChunk(subChunks(group1)[i], subChunks(group2)[i], formType, extension, extensionLength))
            return 0;
    }
    return 1;
}

/* Appends source to target and returns the block to use from then on, as realloc may have moved
   it. The source array stays with the caller. */
IFF_Form** IFF_mergeFormArray(IFF_Form** target, unsigned int* targetLength, IFF_Form** source,
                              unsigned int sourceLength) {
    /* Returning here also keeps memcpy from being given the NULL array that an empty search
       yields. */
    if (sourceLength == 0) return target;
    IFF_Form** merged = (IFF_Form**)realloc(target, ((size_t)*targetLength + sourceLength) * sizeof(IFF_Form*));
    /* The old block is still valid, and targetLength has not been raised, so array and length go
       on matching. */
    if (merged == NULL) return target;
    memcpy(merged + *targetLength, source, sourceLength * sizeof(IFF_Form*));
    *targetLength += sourceLength;
    return merged;
}

/* Searches the members in order and joins what each one yields, so the forms come out in the order
   in which they stand in the tree. */
static IFF_Form** searchFormsInChunks(IFF_Chunk** chunks, uint32_t chunksLength, const char** formTypes,
                                      unsigned int formTypesLength, unsigned int* formsLength) {
    IFF_Form** result = NULL;
    *formsLength = 0;
    for (uint32_t i = 0; i < chunksLength; i++) {
        unsigned int foundLength = 0;
        IFF_Form** found = IFF_searchFormsFromArray(chunks[i], formTypes, formTypesLength, &foundLength);
        result = IFF_mergeFormArray(result, formsLength, found, foundLength);
        /* Frees only the array of pointers; the forms stay in the tree. */
        free(found);
    }
    return result;
}

IFF_Form** IFF_searchFormsInGroup(IFF_Group* group, const char** formTypes, unsigned int formTypesLength,
                                  unsigned int* formsLength) {
    return searchFormsInChunks(group->chunk, group->chunkLength, formTypes, formTypesLength, formsLength);
}

void IFF_updateGroupChunkSizes(IFF_Group* group) { group->chunkSize = computeGroupSize(group); }

/* ------------------------------------------------------------------------------ */
/* FORM                                                                            */
/* ------------------------------------------------------------------------------ */

IFF_Form* IFF_createForm(const char* formType) { return IFF_createGroup(IFF_ID_FORM, formType); }

int32_t IFF_addToForm(IFF_Form* form, IFF_Chunk* chunk) { return IFF_addToGroup(form, chunk); }

/* The header must already have been read; the file stands at the form type. */
IFF_Form* IFF_readForm(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension,
                       unsigned int extensionLength) {
    return IFF_readGroup(file, IFF_ID_FORM, chunkSize, "formType", 1, extension, extensionLength);
}

int IFF_writeForm(FILE* file, const IFF_Form* form, const IFF_FormExtension* extension, unsigned int extensionLength) {
    return IFF_writeGroup(file, form, form->groupType, "formType", extension, extensionLength);
}

/* A PROP holds shared values for the forms of a LIST and has no place in a FORM; other members are
   allowed. */
static int formSubChunkCheck(const IFF_Group* group, const IFF_Chunk* subChunk) {
    (void)group;
    if (IFF_compareId(subChunk->chunkId, IFF_ID_PROP) == 0) {
        IFF_error("ERROR: Element with chunk Id: '");
        IFF_errorId(subChunk->chunkId);
        IFF_error("' not allowed in FORM chunk!\n");
        return 0;
    }
    return 1;
}

int IFF_checkForm(const IFF_Form* form, const IFF_FormExtension* extension, unsigned int extensionLength) {
    return IFF_checkGroup(form, IFF_checkFormType, formSubChunkCheck, form->groupType, extension, extensionLength);
}

void IFF_freeForm(IFF_Form* form, const IFF_FormExtension* extension, unsigned int extensionLength) {
    /* The type passed here lies inside the form itself, so the form may be freed only after its
       members. */
    IFF_freeGroup(form, form->groupType, extension, extensionLength);
    free(form);
}

void IFF_printForm(const IFF_Form* form, unsigned int indentLevel, const IFF_FormExtension* extension,
                   unsigned int extensionLength) {
    IFF_printGroup(form, indentLevel, form->groupType, "formType", extension, extensionLength);
}

int IFF_compareForm(const IFF_Form* form1, const IFF_Form* form2, const IFF_FormExtension* extension,
                    unsigned int extensionLength) {
    /* The type of the first form serves for both, since IFF_compareGroup returns before looking at
       members when the types differ. */
    return IFF_compareGroup(form1, form2, form1->groupType, extension, extensionLength);
}

/* A form of a wanted type is returned alone and its members are not searched, so matching forms
   nested inside it are not reported. A form of another type is searched through its members. */
IFF_Form** IFF_searchFormsInForm(IFF_Form* form, const char** formTypes, unsigned int formTypesLength,
                                 unsigned int* formsLength) {
    for (unsigned int i = 0; i < formTypesLength; i++) {
        if (IFF_compareId(form->groupType, formTypes[i]) == 0) {
            IFF_Form** result = (IFF_Form**)malloc(sizeof(IFF_Form*));
            if (result == NULL) break;
            result[0] = form;
            *formsLength = 1;
            return result;
        }
    }
    return IFF_searchFormsInGroup(form, formTypes, formTypesLength, formsLength);
}

void IFF_updateFormChunkSizes(IFF_Form* form) { IFF_updateGroupChunkSizes(form); }

/* Returns the first direct member with this id, or NULL; nested groups are not entered. The chunk
   still belongs to the form. */
IFF_Chunk* IFF_getDataChunkFromForm(const IFF_Form* form, const char* chunkId) {
    for (uint32_t i = 0; i < form->chunkLength; i++) {
        if (IFF_compareId(form->chunk[i]->chunkId, chunkId) == 0) return form->chunk[i];
    }
    return NULL;
}

/* The form's own chunk takes precedence. Only when it has none are the PROPs of the surrounding
   LISTs consulted, from the innermost outwards, so a nearer default overrides one further out. A
   chunk found that way is shared with other forms, and changing it affects them too. */
IFF_Chunk* IFF_getChunkFromForm(const IFF_Form* form, const char* chunkId) {
    IFF_Chunk* chunk = IFF_getDataChunkFromForm(form, chunkId);
    if (chunk != NULL) return chunk;

    for (const IFF_Group* parent = form->parent; parent != NULL; parent = parent->parent) {
        /* Other groups on the way up, such as a CAT, hold no PROPs and are passed over without
           ending the search. */
        if (!isList((const IFF_Chunk*)parent)) continue;
        const IFF_Prop* prop = IFF_getPropFromList((const IFF_List*)parent, form->groupType);
        /* A LIST may have no PROP for this form type while one further out does, so the walk goes
           on. */
        if (prop == NULL) continue;
        chunk = IFF_getChunkFromProp(prop, chunkId);
        if (chunk != NULL) return chunk;
    }
    return NULL;
}

/* Collects the form's own chunks with this id, without consulting PROPs. The caller frees the
   array but not the chunks; NULL with a length of 0 is returned when there are none or memory runs
   out. */
IFF_Chunk** IFF_getChunksFromForm(const IFF_Form* form, const char* chunkId, unsigned int* chunksLength) {
    IFF_Chunk** result = NULL;
    uint32_t length = 0;
    for (uint32_t i = 0; i < form->chunkLength; i++) {
        if (IFF_compareId(form->chunk[i]->chunkId, chunkId) == 0 && !appendChunk(&result, &length, form->chunk[i])) {
            free(result);
            result = NULL;
            length = 0;
            break;
        }
    }
    *chunksLength = length;
    return result;
}

/* ------------------------------------------------------------------------------ */
/* CAT                                                                             */
/* ------------------------------------------------------------------------------ */

IFF_CAT* IFF_createCAT(const char* contentsType) { return IFF_createGroup(IFF_ID_CAT, contentsType); }

int32_t IFF_addToCAT(IFF_CAT* cat, IFF_Chunk* chunk) { return IFF_addToGroup(cat, chunk); }

IFF_CAT* IFF_readCAT(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension, unsigned int extensionLength) {
    return IFF_readGroup(file, IFF_ID_CAT, chunkSize, "contentsType", 0, extension, extensionLength);
}

int IFF_writeCAT(FILE* file, const IFF_CAT* cat, const IFF_FormExtension* extension, unsigned int extensionLength) {
    /* A CAT has a contents type but no form type, so NULL is passed for its members; each FORM
       inside supplies its own. */
    return IFF_writeGroup(file, cat, NULL, "contentsType", extension, extensionLength);
}

/* The rule for the members of a CAT, and for the non-PROP members of a LIST. */
static int catSubChunkCheck(const IFF_Group* group, const IFF_Chunk* subChunk) {
    const int isForm = IFF_compareId(subChunk->chunkId, IFF_ID_FORM) == 0;
    const int isSubList = IFF_compareId(subChunk->chunkId, IFF_ID_LIST) == 0;
    const int isCat = IFF_compareId(subChunk->chunkId, IFF_ID_CAT) == 0;

    if (!isForm && !isSubList && !isCat) {
        IFF_error("ERROR: Element with chunk Id: '");
        IFF_errorId(subChunk->chunkId);
        IFF_error("' not allowed in CAT chunk!\n");
        return 0;
    }
    /* JJJJ as contents type places no demand on the types of the members, so they may be mixed. */
    if (IFF_compareId(group->groupType, IFF_ID_JJJJ) == 0) return 1;

    /* After the test above the member is a FORM, LIST or CAT, whose structures all start with the
       fields of IFF_Group, so the type can be read through this cast. */
    const IFF_Group* subGroup = (const IFF_Group*)subChunk;
    /* In a CAT of type ABCD, a FORM ABCD passes and a FORM WXYZ is refused. For a nested LIST or
       CAT its contents type is compared. */
    if (memcmp(subGroup->groupType, group->groupType, sizeof(IFF_Id)) != 0) {
        if (isForm)
            IFF_error("Sub form does not match contentsType of the CAT!\n");
        else if (isSubList)
            IFF_error("Sub list does not match contentsType of the CAT!\n");
        else
            IFF_error("Sub cat does not match contentsType of the CAT!\n");
        return 0;
    }
    return 1;
}

/* The contents type only has to be a valid id. The stricter rules for form types would refuse
   JJJJ, which is allowed here. */
int IFF_checkCAT(const IFF_CAT* cat, const IFF_FormExtension* extension, unsigned int extensionLength) {
    return IFF_checkGroup(cat, IFF_checkId, catSubChunkCheck, NULL, extension, extensionLength);
}

/* Frees the members first, because they are reached through the CAT. */
void IFF_freeCAT(IFF_CAT* cat, const IFF_FormExtension* extension, unsigned int extensionLength) {
    IFF_freeGroup(cat, NULL, extension, extensionLength);
    free(cat);
}

void IFF_printCAT(const IFF_CAT* cat, unsigned int indentLevel, const IFF_FormExtension* extension,
                  unsigned int extensionLength) {
    IFF_printGroup(cat, indentLevel, NULL, "contentsType", extension, extensionLength);
}

int IFF_compareCAT(const IFF_CAT* cat1, const IFF_CAT* cat2, const IFF_FormExtension* extension,
                   unsigned int extensionLength) {
    return IFF_compareGroup(cat1, cat2, NULL, extension, extensionLength);
}

IFF_Form** IFF_searchFormsInCAT(IFF_CAT* cat, const char** formTypes, unsigned int formTypesLength,
                                unsigned int* formsLength) {
    return IFF_searchFormsInGroup(cat, formTypes, formTypesLength, formsLength);
}

void IFF_updateCATChunkSizes(IFF_CAT* cat) { IFF_updateGroupChunkSizes(cat); }

/* ------------------------------------------------------------------------------ */
/* LIST                                                                            */
/* ------------------------------------------------------------------------------ */

IFF_List* IFF_createList(const char* contentsType) {
    IFF_List* list = (IFF_List*)IFF_allocateChunk(IFF_ID_LIST, sizeof(IFF_List));
    if (list == NULL) return NULL;
    /* The cast requires that IFF_List begin with the same fields as IFF_Group, in the same order.
       The group functions used on lists depend on this as well. */
    IFF_initGroup((IFF_Group*)list, contentsType);
    list->propLength = 0;
    list->prop = NULL;
    return list;
}

int32_t IFF_addToList(IFF_List* list, IFF_Chunk* chunk) { return IFF_addToGroup((IFF_Group*)list, chunk); }

/* PROPs go into an array of their own but count towards the size of the LIST like other members.
   The LIST takes ownership when the append works. */
int32_t IFF_addPropToList(IFF_List* list, IFF_Prop* prop) {
    if (appendChunk((IFF_Chunk***)&list->prop, &list->propLength, (IFF_Chunk*)prop)) {
        prop->parent = (IFF_Group*)list;
        list->chunkSize = IFF_incrementChunkSize(list->chunkSize, (const IFF_Chunk*)prop);
    }
    return list->chunkSize;
}

/* Sorts each member read into one of the two arrays by its id, and reads success from the parent
   pointer as addToGroupChecked does. */
static int addToListChecked(IFF_Chunk* group, IFF_Chunk* subChunk) {
    IFF_List* list = (IFF_List*)group;
    if (IFF_compareId(subChunk->chunkId, IFF_ID_PROP) == 0)
        IFF_addPropToList(list, (IFF_Prop*)subChunk);
    else
        IFF_addToList(list, subChunk);
    return subChunk->parent == (IFF_Group*)list;
}

/* Members get no form type here; each PROP or FORM among them brings its own. */
static IFF_List* readListBody(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension,
                              unsigned int extensionLength, unsigned int depth) {
    IFF_Id contentsType;
    if (!IFF_readId(file, contentsType, IFF_ID_LIST, "contentsType")) return NULL;

    IFF_List* list = IFF_createList(contentsType);
    if (list == NULL) return NULL;

    if (!readSubChunks(file, (IFF_Chunk*)list, chunkSize, NULL, extension, extensionLength, depth, addToListChecked)) {
        IFF_error("Error reading chunk in list!\n");
        /* IFF_freeList is used because it also releases the PROPs read so far, which IFF_freeGroup
           alone would not reach. */
        IFF_freeList(list, extension, extensionLength);
        return NULL;
    }
    list->chunkSize = chunkSize;
    return list;
}

/* For callers that have read the header themselves; the size is checked before anything is read,
   and the members start at depth 1. */
IFF_List* IFF_readList(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension,
                       unsigned int extensionLength) {
    if (!validateBodySize(IFF_ID_LIST, chunkSize, fileRemaining(file))) return NULL;
    return readListBody(file, chunkSize, extension, extensionLength, 1);
}

int IFF_writeList(FILE* file, const IFF_List* list, const IFF_FormExtension* extension, unsigned int extensionLength) {
    if (!IFF_writeId(file, list->contentsType, list->chunkId, "contentsType")) {
        IFF_error("Error writing contentsType!\n");
        return 0;
    }
    /* All PROPs are written before the other members. A PROP that stood behind a FORM in the file
       read therefore moves to the front, while the order within each array stays the same. */
    for (uint32_t i = 0; i < list->propLength; i++) {
        if (!IFF_writeChunk(file, (const IFF_Chunk*)list->prop[i], NULL, extension, extensionLength)) {
            IFF_error("Error writing PROP!\n");
            return 0;
        }
    }
    return IFF_writeGroupSubChunks(file, (const IFF_Group*)list, NULL, extension, extensionLength);
}

/* Cannot use IFF_checkGroup, whose size leaves out the PROPs. The same steps are done here, with
   the PROPs checked and counted first. */
int IFF_checkList(const IFF_List* list, const IFF_FormExtension* extension, unsigned int extensionLength) {
    const IFF_Group* group = (const IFF_Group*)list;
    if (!IFF_checkId(list->contentsType)) return 0;

    int32_t size = 4;
    for (uint32_t i = 0; i < list->propLength; i++) {
        if (!IFF_checkChunk((const IFF_Chunk*)list->prop[i], NULL, extension, extensionLength)) return 0;
        size = IFF_incrementChunkSize(size, (const IFF_Chunk*)list->prop[i]);
    }
    if (!IFF_checkGroupSubChunks(group, catSubChunkCheck, NULL, extension, extensionLength)) return 0;
    for (uint32_t i = 0; i < list->chunkLength; i++) size = IFF_incrementChunkSize(size, list->chunk[i]);
    return IFF_checkGroupChunkSize(group, size);
}

/* Frees the PROPs and their array here, since IFF_freeGroup knows only the ordinary members, and
   the structure last. */
void IFF_freeList(IFF_List* list, const IFF_FormExtension* extension, unsigned int extensionLength) {
    for (uint32_t i = 0; i < list->propLength; i++) IFF_freeProp(list->prop[i], extension, extensionLength);
    free(list->prop);
    IFF_freeGroup((IFF_Group*)list, NULL, extension, extensionLength);
    free(list);
}

void IFF_printList(const IFF_List* list, unsigned int indentLevel, const IFF_FormExtension* extension,
                   unsigned int extensionLength) {
    IFF_printGroupType("contentsType", list->contentsType, indentLevel);
    IFF_printIndent(stdout, indentLevel, "prop = [\n");
    for (uint32_t i = 0; i < list->propLength; i++)
        IFF_printChunk((const IFF_Chunk*)list->prop[i], indentLevel + 1, NULL, extension, extensionLength);
    IFF_printIndent(stdout, indentLevel, "];\n");
    IFF_printGroupSubChunks((const IFF_Group*)list, indentLevel, NULL, extension, extensionLength);
}

int IFF_compareList(const IFF_List* list1, const IFF_List* list2, const IFF_FormExtension* extension,
                    unsigned int extensionLength) {
    /* PROPs are compared by position like ordinary members, and their number must agree before the
       second array is indexed. */
    if (list1->propLength != list2->propLength) return 0;
    for (uint32_t i = 0; i < list1->propLength; i++) {
        if (!IFF_compareChunk((const IFF_Chunk*)list1->prop[i], (const IFF_Chunk*)list2->prop[i], NULL, extension,
                              extensionLength))
            return 0;
    }
    return IFF_compareGroup((const IFF_Group*)list1, (const IFF_Group*)list2, NULL, extension, extensionLength);
}

IFF_Form** IFF_searchFormsInList(IFF_List* list, const char** formTypes, unsigned int formTypesLength,
                                 unsigned int* formsLength) {
    /* The PROPs are left out of the search, because they may hold data chunks but no forms. */
    return searchFormsInChunks(list->chunk, list->chunkLength, formTypes, formTypesLength, formsLength);
}

/* Starts with 4 for the contents type and adds both arrays. A PROP of size 16 takes 24 and a FORM
   of size 22 takes 30, so the LIST gets 58. */
void IFF_updateListChunkSizes(IFF_List* list) {
    int32_t size = 4;
    for (uint32_t i = 0; i < list->propLength; i++)
        size = IFF_incrementChunkSize(size, (const IFF_Chunk*)list->prop[i]);
    for (uint32_t i = 0; i < list->chunkLength; i++) size = IFF_incrementChunkSize(size, list->chunk[i]);
    list->chunkSize = size;
}

/* Returns the first PROP of this form type, so a second one for the same type has no effect on
   lookups. NULL means that the LIST sets no defaults for it. */
IFF_Prop* IFF_getPropFromList(const IFF_List* list, const char* formType) {
    for (uint32_t i = 0; i < list->propLength; i++) {
        if (IFF_compareId(list->prop[i]->groupType, formType) == 0) return list->prop[i];
    }
    return NULL;
}

/* ------------------------------------------------------------------------------ */
/* PROP                                                                            */
/* ------------------------------------------------------------------------------ */

IFF_Prop* IFF_createProp(const char* formType) { return IFF_createGroup(IFF_ID_PROP, formType); }

int32_t IFF_addToProp(IFF_Prop* prop, IFF_Chunk* chunk) { return IFF_addToGroup(prop, chunk); }

IFF_Prop* IFF_readProp(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension,
                       unsigned int extensionLength) {
    return IFF_readGroup(file, IFF_ID_PROP, chunkSize, "formType", 1, extension, extensionLength);
}

int IFF_writeProp(FILE* file, const IFF_Prop* prop, const IFF_FormExtension* extension, unsigned int extensionLength) {
    return IFF_writeGroup(file, prop, prop->groupType, "formType", extension, extensionLength);
}

/* A PROP may hold data chunks only, so all four group kinds are refused. */
static int propSubChunkCheck(const IFF_Group* group, const IFF_Chunk* subChunk) {
    (void)group;
    if (isGroupId(subChunk->chunkId)) {
        IFF_error("ERROR: Element with chunk Id: '");
        IFF_errorId(subChunk->chunkId);
        IFF_error("' not allowed in PROP chunk!\n");
        return 0;
    }
    return 1;
}

/* The type names the forms the PROP applies to, so it has to satisfy the same rules as the type of
   a FORM. */
int IFF_checkProp(const IFF_Prop* prop, const IFF_FormExtension* extension, unsigned int extensionLength) {
    return IFF_checkGroup(prop, IFF_checkFormType, propSubChunkCheck, prop->groupType, extension, extensionLength);
}

/* As with a FORM, the type passed down lies in the structure, which therefore goes last. */
void IFF_freeProp(IFF_Prop* prop, const IFF_FormExtension* extension, unsigned int extensionLength) {
    IFF_freeGroup(prop, prop->groupType, extension, extensionLength);
    free(prop);
}

void IFF_printProp(const IFF_Prop* prop, unsigned int indentLevel, const IFF_FormExtension* extension,
                   unsigned int extensionLength) {
    IFF_printGroup(prop, indentLevel, prop->groupType, "formType", extension, extensionLength);
}

int IFF_compareProp(const IFF_Prop* prop1, const IFF_Prop* prop2, const IFF_FormExtension* extension,
                    unsigned int extensionLength) {
    return IFF_compareGroup(prop1, prop2, prop1->groupType, extension, extensionLength);
}

void IFF_updatePropChunkSizes(IFF_Prop* prop) { IFF_updateGroupChunkSizes(prop); }

/* FORM and PROP have the same layout, so the search over direct members serves both. */
IFF_Chunk* IFF_getChunkFromProp(const IFF_Prop* prop, const char* chunkId) {
    return IFF_getDataChunkFromForm(prop, chunkId);
}

/* ------------------------------------------------------------------------------ */
/* Whole files                                                                     */
/* ------------------------------------------------------------------------------ */

IFF_Chunk* IFF_read(const char* filename, const IFF_FormExtension* extension, unsigned int extensionLength) {
    /* Binary mode is needed because some platforms otherwise translate line ends, which would
       change bytes and sizes. */
    FILE* file = fopen(filename, "rb");
    if (file == NULL) {
        IFF_error("ERROR: cannot open file: %s\n", filename);
        return NULL;
    }
    IFF_Chunk* chunk = IFF_readFd(file, extension, extensionLength);
    /* The tree is held in memory by now, so the file can be closed whether or not reading
       succeeded. */
    fclose(file);
    return chunk;
}

/* Reads one chunk of any kind from the current position. The file stays open and belongs to the
   caller, who must release the tree with IFF_free. */
IFF_Chunk* IFF_readFd(FILE* file, const IFF_FormExtension* extension, unsigned int extensionLength) {
    IFF_Chunk* chunk = IFF_readChunk(file, NULL, extension, extensionLength);
    if (chunk == NULL) {
        IFF_error("ERROR: cannot open main chunk!\n");
        return NULL;
    }
    const int trailing = fgetc(file);
    /* Further bytes only cause a warning, and the chunk is still returned. The number printed is
       the value of the first extra byte, not a count. */
    if (trailing != EOF) IFF_error("WARNING: Trailing IFF contents found: %d!\n", trailing);
    return chunk;
}

/* An existing file is emptied on opening. The contents can be relied on only when 1 is returned. */
int IFF_write(const char* filename, const IFF_Chunk* chunk, const IFF_FormExtension* extension,
              unsigned int extensionLength) {
    FILE* file = fopen(filename, "wb");
    if (file == NULL) {
        IFF_error("ERROR: cannot open file: %s\n", filename);
        return 0;
    }
    const int written = IFF_writeFd(file, chunk, extension, extensionLength);
    /* Buffered bytes reach the disk only on close; a failing close is a failed write. */
    const int closed = fclose(file) == 0;
    return written && closed;
}

int IFF_writeFd(FILE* file, const IFF_Chunk* chunk, const IFF_FormExtension* extension, unsigned int extensionLength) {
    return IFF_writeChunk(file, chunk, NULL, extension, extensionLength);
}

/* Stricter than reading, which also accepts a PROP or a data chunk at the top. Member rules, ids
   and form types are examined only here, so a caller that depends on them has to run this after
   IFF_read. */
int IFF_check(const IFF_Chunk* chunk, const IFF_FormExtension* extension, unsigned int extensionLength) {
    if (IFF_compareId(chunk->chunkId, IFF_ID_FORM) != 0 && IFF_compareId(chunk->chunkId, IFF_ID_CAT) != 0 &&
        IFF_compareId(chunk->chunkId, IFF_ID_LIST) != 0) {
        IFF_error("Not a valid IFF-85 file: First bytes should start with either: 'FORM', 'CAT ' or 'LIST'\n");
        return 0;
    }
    return IFF_checkChunk(chunk, NULL, extension, extensionLength);
}

/* Releases the chunk and everything below it. Pass the root: a parent is not told, and would keep
   a pointer to a freed member. The extension table must be the one used for reading. */
void IFF_free(IFF_Chunk* chunk, const IFF_FormExtension* extension, unsigned int extensionLength) {
    IFF_freeChunk(chunk, NULL, extension, extensionLength);
}

void IFF_print(const IFF_Chunk* chunk, unsigned int indentLevel, const IFF_FormExtension* extension,
               unsigned int extensionLength) {
    IFF_printChunk(chunk, indentLevel, NULL, extension, extensionLength);
}

/* Returns 1 when both trees agree in ids, sizes, order and contents, and 0 otherwise. */
int IFF_compare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2, const IFF_FormExtension* extension,
                unsigned int extensionLength) {
    return IFF_compareChunk(chunk1, chunk2, NULL, extension, extensionLength);
}

/* Searches for a single form type by way of a one element array. The caller frees the result,
   which is NULL when nothing matches. */
IFF_Form** IFF_searchForms(IFF_Chunk* chunk, const char* formType, unsigned int* formsLength) {
    const char* formTypes[] = {formType};
    return IFF_searchFormsFromArray(chunk, formTypes, 1, formsLength);
}
