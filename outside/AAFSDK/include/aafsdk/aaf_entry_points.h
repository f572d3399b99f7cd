// AAFGetLastErrorText gives the text of this thread's last failed open or save
// (what was wrong, e.g. the required properties missing); the buffer takes the
// UTF-16 text with its terminator.
// The library's exported entry points: X(name, parameters, arguments). The
// library defines them with C linkage; the client library forwards to them.
#pragma once

#include "aafsdk/aaf_interfaces.h"

// Whoever expands this table passes a macro as X, which then runs once per entry point, so the
// declarations and other uses stay in step from one list. AAF_CLIENT_DECLARE, for one, pastes name
// and parameters and ignores the arguments: the last row becomes HRESULT
// AAFGetLastErrorText(aafCharacter * pBuffer, aafUInt32 bufferBytes). The parentheses around both
// lists keep their commas from splitting a row into more than three macro arguments. The arguments
// must repeat the parameter names in order, since a forwarding call is built from them. Rows carry
// no return type, so an entry has to return HRESULT.
#define AAF_ENTRY_POINT_TABLE(X)                                                                                          \
    X(AAFGetPluginManager, (IAAFPluginManager * *ppManager), (ppManager))                                              \
    X(AAFFileIsAAFFile, (aafCharacter_constptr pFileName, aafUID_t * pFileKind, aafBool * pIsAAFFile),                 \
      (pFileName, pFileKind, pIsAAFFile))                                                                                 \
    X(AAFFileIsAAFFileKind, (aafCharacter_constptr pFileName, aafUID_constref fileKind, aafBool * pIsAAFFile),          \
      (pFileName, fileKind, pIsAAFFile))                                                                                  \
    X(AAFRawStorageIsAAFFileKind, (IAAFRawStorage * pStorage, aafUID_constref fileKind, aafBool * pIsAAFFile),         \
      (pStorage, fileKind, pIsAAFFile))                                                                                   \
    X(AAFFileOpenExistingRead, (aafCharacter_constptr pFileName, aafUInt32 modeFlags, IAAFFile * *ppFile),             \
      (pFileName, modeFlags, ppFile))                                                                                     \
    X(AAFFileOpenExistingModify,                                                                                          \
      (aafCharacter_constptr pFileName, aafUInt32 modeFlags, aafProductIdentification_t * pIdent, IAAFFile * *ppFile), \
      (pFileName, modeFlags, pIdent, ppFile))                                                                             \
    X(AAFFileOpenNewModify,                                                                                               \
      (aafCharacter_constptr pFileName, aafUInt32 modeFlags, aafProductIdentification_t * pIdent, IAAFFile * *ppFile), \
      (pFileName, modeFlags, pIdent, ppFile))                                                                             \
    X(AAFFileOpenNewModifyEx,                                                                                             \
      (aafCharacter_constptr pFileName, const aafUID_t* pFileKind, aafUInt32 modeFlags,                                  \
       aafProductIdentification_t* pIdent, IAAFFile** ppFile),                                                            \
      (pFileName, pFileKind, modeFlags, pIdent, ppFile))                                                                  \
    X(AAFCreateRawStorageMemory, (aafFileAccess_t access, IAAFRawStorage * *ppStorage), (access, ppStorage))           \
    X(AAFCreateAAFFileOnRawStorage,                                                                                       \
      (IAAFRawStorage * pStorage, aafFileExistence_t existence, aafFileAccess_t access, const aafUID_t* pFileKind,      \
       aafUInt32 modeFlags, const aafProductIdentification_t* pIdent, IAAFFile** ppFile),                                 \
      (pStorage, existence, access, pFileKind, modeFlags, pIdent, ppFile))                                             \
    X(AAFGetLastErrorText, (aafCharacter * pBuffer, aafUInt32 bufferBytes), (pBuffer, bufferBytes))
