/*
 * Declares a toolkit that turns IFF byte streams into trees of C records and back. Records share
 * their first three members, so code can pass them around as IFF_Chunk pointers and pick the real
 * struct from the identifier and the type of the enclosing form. That choice is not stored in the
 * tree, so the extension table used for reading has to accompany the later write, check, free,
 * print and compare calls. The whole-file calls at the end start at the top chunk and need no form
 * type; the generic chunk calls take one because the same identifier can mean different things in
 * different forms. After a tree is edited, chunk sizes have to be brought up to date before it is
 * checked or written.
 */
#ifndef VYX_IFF_H
#define VYX_IFF_H

/*
 * IFF-85 container layer: reads, writes, validates, frees, prints, compares and
 * searches trees of FORM, CAT, LIST and PROP groups and raw data chunks. Form types
 * get chunk kinds of their own through extension tables.
 *
 * Every record is one block from the system allocator and is owned by its parent
 * group; the top chunk owns the tree. Errors are reported as texts through
 * IFF_errorCallback, never by aborting.
 *
 * Sizes found in a file are trusted only after they are checked against the space
 * left in the enclosing chunk and in the file: a chunk never reads past its parent,
 * and no block is allocated for more bytes than the file can still provide.
 *
 * Re-entrant for separate trees and files; IFF_errorCallback is one process-wide
 * pointer that callers set before use.
 */

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four bytes with no room for a terminating zero, so strcmp, strlen and a plain %s would run past
   the end; print one with %.4s. Being an array, it cannot be assigned with =. As a function
   parameter it turns into a pointer, so sizeof there gives the pointer size and not 4. */
typedef char IFF_Id[4];

/* Declared ahead of its body because IFF_Chunk needs a parent pointer to it, while the group in
   turn holds an array of IFF_Chunk pointers. */
typedef struct IFF_Group IFF_Group;

/* Common head of the chunk records. An extension's own struct must begin with these members in
   this order, or reading chunkId and chunkSize through an IFF_Chunk pointer would hit the wrong
   fields. */
typedef struct IFF_Chunk {
    /* Typed as a plain group even when the parent is a LIST; that works because IFF_List begins
       with the same members as IFF_Group. Check the parent's chunkId before casting it back to
       IFF_List. */
    IFF_Group* parent;
    IFF_Id chunkId;
    /* Body size in bytes as IFF-85 defines it, without the eight bytes of identifier and size and
       without the chunk's own padding byte. The type is signed, so the largest size is 2147483647,
       and a stored size with its top bit set appears here as a negative number. */
    int32_t chunkSize;
} IFF_Chunk;

typedef struct IFF_RawChunk {
    IFF_Group* parent;
    IFF_Id chunkId;
    int32_t chunkSize;
    /* Holds chunkSize bytes. Use that length and do not count on a terminating zero, even for
       TEXT. */
    uint8_t* chunkData;
} IFF_RawChunk;

struct IFF_Group {
    IFF_Group* parent;
    IFF_Id chunkId;
    /* Covers the four bytes of groupType plus the children with their headers and padding. For
       example, a FORM holding one raw chunk of 5 bytes has size 4 + 8 + 5 + 1 = 18. */
    int32_t chunkSize;
    IFF_Id groupType;
    /* Number of entries in the chunk array, not a size in bytes; the byte size is chunkSize. */
    uint32_t chunkLength;
    IFF_Chunk** chunk;
};

/* FORM, CAT and PROP are one C type, so the compiler does not notice when one is passed where
   another is meant. Only chunkId tells them apart at run time. */
typedef IFF_Group IFF_Form;
typedef IFF_Group IFF_CAT;
/* In IFF-85 a PROP supplies shared property chunks to the forms of its type in the same LIST; a
   chunk of the same kind inside a form takes precedence over the shared one. */
typedef IFF_Group IFF_Prop;

/* Repeats the members of IFF_Group in the same order and adds the PROP array at the end. Keep both
   structs in step, since a LIST viewed as a group relies on equal offsets. */
typedef struct IFF_List {
    IFF_Group* parent;
    IFF_Id chunkId;
    int32_t chunkSize;
    IFF_Id contentsType;
    uint32_t chunkLength;
    IFF_Chunk** chunk;
    /* Entry count of prop. IFF_Group has no such member, so a function that sees the LIST only as
       a group cannot reach the PROPs; they need handling of their own in the list functions. */
    uint32_t propLength;
    /* Kept apart from chunk, so the position of a PROP relative to the other children is not
       recorded. IFF-85 places the PROPs ahead of the other chunks in a LIST. */
    IFF_Prop** prop;
} IFF_List;

/* Set of functions for one chunk kind within one form type. They have to agree on the same struct,
   because the later functions receive only a base pointer to what readChunk returned. */
typedef struct IFF_ChunkExtension {
    IFF_Id chunkId;
    /* Gets the body size but not the identifier, so a function shared by two chunk kinds cannot
       tell from its arguments which one it is reading. */
    IFF_Chunk* (*readChunk)(FILE* file, int32_t chunkSize);
    int (*writeChunk)(FILE* file, const IFF_Chunk* chunk);
    int (*checkChunk)(const IFF_Chunk* chunk);
    void (*freeChunk)(IFF_Chunk* chunk);
    void (*printChunk)(const IFF_Chunk* chunk, unsigned int indentLevel);
    /* Both arguments are chunks of this kind, so they can be cast to the same struct. */
    int (*compareChunk)(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2);
} IFF_ChunkExtension;

/* Both the table and each chunk list are sorted ascending by identifier bytes. */
typedef struct IFF_FormExtension {
    /* Sorting goes by byte value: BMHD comes before BODY because M (0x4D) is less than O (0x4F),
       and a space or a digit comes before the letters. */
    IFF_Id formType;
    uint32_t chunkExtensionsLength;
    const IFF_ChunkExtension* chunkExtensions;
} IFF_FormExtension;

#define IFF_ID_FORM "FORM"
/* The trailing space belongs to the identifier; without it the fourth byte would be the string's
   terminating zero. */
#define IFF_ID_CAT "CAT "
#define IFF_ID_LIST "LIST"
#define IFF_ID_PROP "PROP"
#define IFF_ID_TEXT "TEXT"
#define IFF_ID_JJJJ "JJJJ"

/* Deeper nesting than this is refused when reading: it only occurs in damaged or
 * hostile files and would otherwise exhaust the stack. */
#define IFF_MAX_NESTING_DEPTH 128

/* Error reporting */
extern void (*IFF_errorCallback)(const char* formatString, va_list ap);
/* Has the signature of IFF_errorCallback and can be assigned to it. A callback that wants to walk
   the arguments twice needs va_copy, as a va_list cannot be reused after a v*printf call. */
void IFF_errorCallbackStderr(const char* formatString, va_list ap);
void IFF_error(const char* formatString, ...) __attribute__((format(printf, 1, 2)));
void IFF_errorId(const IFF_Id id);
void IFF_readError(const IFF_Id chunkId, const char* attributeName);
void IFF_writeError(const IFF_Id chunkId, const char* attributeName);

/* Printing */
void IFF_printIndent(FILE* file, unsigned int indentLevel, const char* formatString, ...)
    __attribute__((format(printf, 3, 4)));

/* Identifiers */
void IFF_createId(IFF_Id id, const char* idString);
int IFF_compareId(const IFF_Id id1, const char* id2);
int IFF_readId(FILE* file, IFF_Id id, const IFF_Id chunkId, const char* attributeName);
int IFF_writeId(FILE* file, const IFF_Id id, const IFF_Id chunkId, const char* attributeName);
int IFF_checkId(const IFF_Id id);
int IFF_checkFormType(const IFF_Id formType);
void IFF_printId(const IFF_Id id);

/* Big-endian integers */
int IFF_readUByte(FILE* file, uint8_t* value, const IFF_Id chunkId, const char* attributeName);
int IFF_writeUByte(FILE* file, uint8_t value, const IFF_Id chunkId, const char* attributeName);
int IFF_readUWord(FILE* file, uint16_t* value, const IFF_Id chunkId, const char* attributeName);
int IFF_writeUWord(FILE* file, uint16_t value, const IFF_Id chunkId, const char* attributeName);
/* Same two bytes as the unsigned form, read as two's complement: FF FE gives -2 here and 65534
   through IFF_readUWord. */
int IFF_readWord(FILE* file, int16_t* value, const IFF_Id chunkId, const char* attributeName);
int IFF_writeWord(FILE* file, int16_t value, const IFF_Id chunkId, const char* attributeName);
int IFF_readULong(FILE* file, uint32_t* value, const IFF_Id chunkId, const char* attributeName);
int IFF_writeULong(FILE* file, uint32_t value, const IFF_Id chunkId, const char* attributeName);
/* Long means 32 bits here, whatever the width of the C type long on the platform. */
int IFF_readLong(FILE* file, int32_t* value, const IFF_Id chunkId, const char* attributeName);
int IFF_writeLong(FILE* file, int32_t value, const IFF_Id chunkId, const char* attributeName);

/* Padding */
int IFF_readPaddingByte(FILE* file, int32_t chunkSize, const IFF_Id chunkId);
/* IFF-85 keeps chunks on even offsets: a body of 5 bytes is followed by one padding byte, a body
   of 6 by none. */
int IFF_writePaddingByte(FILE* file, int32_t chunkSize, const IFF_Id chunkId);

/* Whether the file still holds `size` bytes after its current position; true when
 * that cannot be told (a pipe). Extension readers call it before allocating a body. */
int IFF_fileHasBytes(FILE* file, int64_t size);

/* Extensions */
const IFF_ChunkExtension* IFF_findFormExtension(const char* formType, const IFF_Id chunkId,
                                                const IFF_FormExtension* extension, unsigned int extensionLength);

/* Generic chunks */
IFF_Chunk* IFF_allocateChunk(const char* chunkId, size_t chunkSize);
/* Takes the running size by value and the chunk as const, so the new total exists only in the
   return value and the caller must store it. */
int32_t IFF_incrementChunkSize(int32_t chunkSize, const IFF_Chunk* chunk);
IFF_Chunk* IFF_readChunk(FILE* file, const char* formType, const IFF_FormExtension* extension,
                         unsigned int extensionLength);
int IFF_writeChunk(FILE* file, const IFF_Chunk* chunk, const char* formType, const IFF_FormExtension* extension,
                   unsigned int extensionLength);
int IFF_checkChunk(const IFF_Chunk* chunk, const char* formType, const IFF_FormExtension* extension,
                   unsigned int extensionLength);
/* Pass the form type and table the chunk was read with. Another table could select a different
   freeChunk, or none, for a struct that it does not fit. */
void IFF_freeChunk(IFF_Chunk* chunk, const char* formType, const IFF_FormExtension* extension,
                   unsigned int extensionLength);
void IFF_printChunk(const IFF_Chunk* chunk, unsigned int indentLevel, const char* formType,
                    const IFF_FormExtension* extension, unsigned int extensionLength);
/* One formType serves both chunks, so both must come from forms of that type. */
int IFF_compareChunk(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2, const char* formType,
                     const IFF_FormExtension* extension, unsigned int extensionLength);
IFF_Form** IFF_searchFormsFromArray(IFF_Chunk* chunk, const char** formTypes, unsigned int formTypesLength,
                                    unsigned int* formsLength);
/* Receives no extension table, and the table has no sizing function. Code that changes the body of
   an extension chunk must therefore set that chunk's own chunkSize before the sizes of the groups
   around it can come out right. */
void IFF_updateChunkSizes(IFF_Chunk* chunk);

/* Raw chunks */
IFF_RawChunk* IFF_createRawChunk(const char* chunkId);
void IFF_setRawChunkData(IFF_RawChunk* rawChunk, uint8_t* chunkData, int32_t chunkSize);
/* Takes no length, so the text must end in a zero byte and cannot contain one earlier. */
void IFF_setTextData(IFF_RawChunk* rawChunk, const char* text);
IFF_RawChunk* IFF_readRawChunk(FILE* file, const char* chunkId, int32_t chunkSize);
int IFF_writeRawChunk(FILE* file, const IFF_RawChunk* rawChunk);
void IFF_freeRawChunk(IFF_RawChunk* rawChunk);
void IFF_printText(const IFF_RawChunk* rawChunk, unsigned int indentLevel);
void IFF_printRaw(const IFF_RawChunk* rawChunk, unsigned int indentLevel);
void IFF_printRawChunk(const IFF_RawChunk* rawChunk, unsigned int indentLevel);
int IFF_compareRawChunk(const IFF_RawChunk* rawChunk1, const IFF_RawChunk* rawChunk2);

/* Groups (FORM, CAT, PROP share these) */
void IFF_initGroup(IFF_Group* group, const char* groupType);
IFF_Group* IFF_createGroup(const char* chunkId, const char* groupType);
/* A chunk may be in one group only: it has a single parent pointer, and two owners would free it
   twice. */
int32_t IFF_addToGroup(IFF_Group* group, IFF_Chunk* chunk);
/* Called once the identifier and size are known, with both passed in. There is no formType
   parameter because the type is the first four bytes of the body; groupTypeIsFormType says whether
   that type names a form or merely describes the contents. */
IFF_Group* IFF_readGroup(FILE* file, const char* chunkId, int32_t chunkSize, const char* groupTypeName,
                         int groupTypeIsFormType, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_writeGroup(FILE* file, const IFF_Group* group, const char* formType, const char* groupTypeName,
                   const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_writeGroupSubChunks(FILE* file, const IFF_Group* group, const char* formType,
                            const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_checkGroupChunkSize(const IFF_Group* group, int32_t chunkSize);
int IFF_checkGroupSubChunks(const IFF_Group* group,
                            int (*subChunkCheck)(const IFF_Group* group, const IFF_Chunk* subChunk),
                            const char* formType, const IFF_FormExtension* extension, unsigned int extensionLength);
/* The two function pointers carry the rules that differ between kinds of group. IFF_checkId and
   IFF_checkFormType both fit groupTypeCheck. */
int IFF_checkGroup(const IFF_Group* group, int (*groupTypeCheck)(const IFF_Id groupType),
                   int (*subChunkCheck)(const IFF_Group* group, const IFF_Chunk* subChunk), const char* formType,
                   const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_freeGroup(IFF_Group* group, const char* formType, const IFF_FormExtension* extension,
                   unsigned int extensionLength);
void IFF_printGroupType(const char* groupTypeName, const IFF_Id groupType, unsigned int indentLevel);
void IFF_printGroupSubChunks(const IFF_Group* group, unsigned int indentLevel, const char* formType,
                             const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_printGroup(const IFF_Group* group, unsigned int indentLevel, const char* formType, const char* groupTypeName,
                    const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_compareGroup(const IFF_Group* group1, const IFF_Group* group2, const char* formType,
                     const IFF_FormExtension* extension, unsigned int extensionLength);
/* Forms reached through the result still belong to their parent groups and become invalid when the
   tree is freed. */
IFF_Form** IFF_searchFormsInGroup(IFF_Group* group, const char** formTypes, unsigned int formTypesLength,
                                  unsigned int* formsLength);
void IFF_updateGroupChunkSizes(IFF_Group* group);

/* FORM */
IFF_Form* IFF_createForm(const char* formType);
int32_t IFF_addToForm(IFF_Form* form, IFF_Chunk* chunk);
IFF_Form* IFF_readForm(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_writeForm(FILE* file, const IFF_Form* form, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_checkForm(const IFF_Form* form, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_freeForm(IFF_Form* form, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_printForm(const IFF_Form* form, unsigned int indentLevel, const IFF_FormExtension* extension,
                   unsigned int extensionLength);
int IFF_compareForm(const IFF_Form* form1, const IFF_Form* form2, const IFF_FormExtension* extension,
                    unsigned int extensionLength);
IFF_Form** IFF_searchFormsInForm(IFF_Form* form, const char** formTypes, unsigned int formTypesLength,
                                 unsigned int* formsLength);
void IFF_updateFormChunkSizes(IFF_Form* form);
IFF_Chunk* IFF_getDataChunkFromForm(const IFF_Form* form, const char* chunkId);
IFF_Chunk* IFF_getChunkFromForm(const IFF_Form* form, const char* chunkId);
/* Serves identifiers that occur more than once in a form; the number of entries comes back through
   chunksLength. */
IFF_Chunk** IFF_getChunksFromForm(const IFF_Form* form, const char* chunkId, unsigned int* chunksLength);
/* Continue with the returned pointer, because growing an array can move it. targetLength is passed
   by address so that the count can follow the merge, while sourceLength is only read. */
IFF_Form** IFF_mergeFormArray(IFF_Form** target, unsigned int* targetLength, IFF_Form** source,
                              unsigned int sourceLength);

/* CAT */
IFF_CAT* IFF_createCAT(const char* contentsType);
int32_t IFF_addToCAT(IFF_CAT* cat, IFF_Chunk* chunk);
IFF_CAT* IFF_readCAT(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_writeCAT(FILE* file, const IFF_CAT* cat, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_checkCAT(const IFF_CAT* cat, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_freeCAT(IFF_CAT* cat, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_printCAT(const IFF_CAT* cat, unsigned int indentLevel, const IFF_FormExtension* extension,
                  unsigned int extensionLength);
int IFF_compareCAT(const IFF_CAT* cat1, const IFF_CAT* cat2, const IFF_FormExtension* extension,
                   unsigned int extensionLength);
IFF_Form** IFF_searchFormsInCAT(IFF_CAT* cat, const char** formTypes, unsigned int formTypesLength,
                                unsigned int* formsLength);
void IFF_updateCATChunkSizes(IFF_CAT* cat);

/* LIST */
IFF_List* IFF_createList(const char* contentsType);
int32_t IFF_addToList(IFF_List* list, IFF_Chunk* chunk);
/* PROPs go in through this call and not IFF_addToList, since they live in the separate prop array. */
int32_t IFF_addPropToList(IFF_List* list, IFF_Prop* prop);
IFF_List* IFF_readList(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_writeList(FILE* file, const IFF_List* list, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_checkList(const IFF_List* list, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_freeList(IFF_List* list, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_printList(const IFF_List* list, unsigned int indentLevel, const IFF_FormExtension* extension,
                   unsigned int extensionLength);
int IFF_compareList(const IFF_List* list1, const IFF_List* list2, const IFF_FormExtension* extension,
                    unsigned int extensionLength);
IFF_Form** IFF_searchFormsInList(IFF_List* list, const char** formTypes, unsigned int formTypesLength,
                                 unsigned int* formsLength);
void IFF_updateListChunkSizes(IFF_List* list);
IFF_Prop* IFF_getPropFromList(const IFF_List* list, const char* formType);

/* PROP */
IFF_Prop* IFF_createProp(const char* formType);
int32_t IFF_addToProp(IFF_Prop* prop, IFF_Chunk* chunk);
IFF_Prop* IFF_readProp(FILE* file, int32_t chunkSize, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_writeProp(FILE* file, const IFF_Prop* prop, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_checkProp(const IFF_Prop* prop, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_freeProp(IFF_Prop* prop, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_printProp(const IFF_Prop* prop, unsigned int indentLevel, const IFF_FormExtension* extension,
                   unsigned int extensionLength);
int IFF_compareProp(const IFF_Prop* prop1, const IFF_Prop* prop2, const IFF_FormExtension* extension,
                    unsigned int extensionLength);
void IFF_updatePropChunkSizes(IFF_Prop* prop);
IFF_Chunk* IFF_getChunkFromProp(const IFF_Prop* prop, const char* chunkId);

/* Whole files */
IFF_Chunk* IFF_read(const char* filename, const IFF_FormExtension* extension, unsigned int extensionLength);
/* Takes a stdio stream, despite the Fd in the name, not a descriptor number. Open it in binary
   mode, as newline translation on some platforms would alter the data. */
IFF_Chunk* IFF_readFd(FILE* file, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_write(const char* filename, const IFF_Chunk* chunk, const IFF_FormExtension* extension,
              unsigned int extensionLength);
int IFF_writeFd(FILE* file, const IFF_Chunk* chunk, const IFF_FormExtension* extension, unsigned int extensionLength);
int IFF_check(const IFF_Chunk* chunk, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_free(IFF_Chunk* chunk, const IFF_FormExtension* extension, unsigned int extensionLength);
void IFF_print(const IFF_Chunk* chunk, unsigned int indentLevel, const IFF_FormExtension* extension,
               unsigned int extensionLength);
int IFF_compare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2, const IFF_FormExtension* extension,
                unsigned int extensionLength);
IFF_Form** IFF_searchForms(IFF_Chunk* chunk, const char* formType, unsigned int* formsLength);

#ifdef __cplusplus
}
#endif

#endif /* VYX_IFF_H */
