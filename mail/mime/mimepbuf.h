// The part buffer: holds a whole part in memory while it is small and in
// a private temporary file ("nsma...", mode 0600) once it is not.
#pragma once
#include <cstdint>

struct MimePartBufferData;

constexpr int32_t kMimePartBufferMemory = 51200;

MimePartBufferData* MimePartBufferCreate();
void MimePartBufferDestroy(MimePartBufferData* data);
void MimePartBufferReset(MimePartBufferData* data);
void MimePartBufferClose(MimePartBufferData* data);
int MimePartBufferWrite(MimePartBufferData* data, const char* buf, int32_t size);
// Hands the buffered bytes to read_fn in order; repeatable.
int MimePartBufferRead(MimePartBufferData* data, int (*read_fn)(const char* buf, int32_t size, void* closure),
                       void* closure);
// Whether the data has moved to the temporary file, and its path.
bool MimePartBufferInFile(MimePartBufferData* data);
class nsIFile;
nsIFile* MimePartBufferFile(MimePartBufferData* data);
