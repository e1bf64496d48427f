# Copies a stand-in backend's state file without its asset host, for the lw-cli case whose
# referenced music has no address to come from.
#   -DIN=state.json   -DOUT=copy.json
cmake_policy(VERSION 3.25)
file(READ ${IN} state)
string(JSON state REMOVE "${state}" assetHost)
file(WRITE ${OUT} "${state}")
