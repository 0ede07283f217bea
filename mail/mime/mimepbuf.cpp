/*
 * Collects the bytes of one part in a heap block, moves them to a temporary file once they no
 * longer fit, and plays them back through a callback. The block has two roles: until the file
 * exists it holds the whole data, afterwards only the tail not yet written. Writes come first,
 * then any number of reads, then a reset for the next part or the destruction. Once data has gone
 * to the file, writing must be finished before a read or a close, because both close the output
 * stream and a new one starts at the beginning of the file.
 */
#include "mimepbuf.h"

#include <prio.h>

#include <cstdlib>
#include <cstring>

#include "mimeobj.h"
#include "nsCOMPtr.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsNetUtil.h"

struct MimePartBufferData {
  // Bytes in use are part_buffer_fp, the allocated size is part_buffer_size. With file_buffer set,
  // these bytes follow the ones already in the file.
  char* part_buffer = nullptr;
  int32_t part_buffer_fp = 0;
  int32_t part_buffer_size = 0;
  nsCOMPtr<nsIFile> file_buffer;
  nsCOMPtr<nsIInputStream> input_file_stream;
  nsCOMPtr<nsIOutputStream> output_file_stream;
};

MimePartBufferData* MimePartBufferCreate() { return new (std::nothrow) MimePartBufferData(); }

static int FlushPending(MimePartBufferData* data);

// Flushes before closing, so the tail held in memory reaches the file. It keeps the data: a part
// still in memory is untouched, and the file stays until the reset.
void MimePartBufferClose(MimePartBufferData* data) {
  if (!data) return;
  if (data->output_file_stream) FlushPending(data);
  if (data->input_file_stream) {
    data->input_file_stream->Close();
    data->input_file_stream = nullptr;
  }
  if (data->output_file_stream) {
    data->output_file_stream->Close();
    data->output_file_stream = nullptr;
  }
}

void MimePartBufferReset(MimePartBufferData* data) {
  if (!data) return;
  // Freed before the close on purpose: with part_buffer null, FlushPending has nothing to do and
  // no bytes are written to a file about to be removed.
  free(data->part_buffer);
  data->part_buffer = nullptr;
  data->part_buffer_fp = data->part_buffer_size = 0;
  MimePartBufferClose(data);
  if (data->file_buffer) {
    // The streams are closed by now, which matters on platforms that refuse to delete an open
    // file.
    data->file_buffer->Remove(false);
    data->file_buffer = nullptr;
  }
}

void MimePartBufferDestroy(MimePartBufferData* data) {
  MimePartBufferReset(data);
  delete data;
}

// True as soon as the file exists, even while the last bytes still wait in memory. Whoever reads
// the file by its path needs a close or a read of the buffer first.
bool MimePartBufferInFile(MimePartBufferData* data) { return data && data->file_buffer; }
// The pointer is borrowed; a reset drops the reference behind it.
nsIFile* MimePartBufferFile(MimePartBufferData* data) { return data ? data->file_buffer.get() : nullptr; }

static int CreateTempFile(MimePartBufferData* data) {
  nsCOMPtr<nsIFile> file;
  if (NS_FAILED(NS_GetSpecialDirectory(NS_OS_TEMP_DIR, getter_AddRefs(file))) || !file) return MIME_UNABLE_TO_OPEN_TMP_FILE;
  // CreateUnique varies the leaf name until it can create a new file, so two parts do not share
  // one.
  if (NS_FAILED(file->AppendNative(nsCString("nsma"))) ||
      NS_FAILED(file->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600)))
    return MIME_UNABLE_TO_OPEN_TMP_FILE;
  // Stored only after the file was created, so a failure here leaves the buffer marked as not in a
  // file.
  data->file_buffer = file;
  return 0;
}

static int OpenOutput(MimePartBufferData* data) {
  if (!data->file_buffer) {
    int status = CreateTempFile(data);
    if (status < 0) return status;
  }
  if (NS_FAILED(NS_NewLocalFileOutputStream(getter_AddRefs(data->output_file_stream), data->file_buffer,
                                            PR_WRONLY | PR_CREATE_FILE, 0600)))
    return MIME_UNABLE_TO_OPEN_TMP_FILE;
  return 0;
}

static int WriteAll(nsIOutputStream* out, const char* buf, int32_t size) {
  uint32_t written = 0;
  nsresult rv = out->Write(buf, static_cast<uint32_t>(size), &written);
  // A short write counts as a failure too, and callers only test for a negative status.
  return NS_FAILED(rv) || written != static_cast<uint32_t>(size) ? MIME_OUT_OF_MEMORY : 0;
}

// Once the data is in the file, the memory buffer holds what is not
// written yet, so the file is written in blocks rather than a line at a time.
static int FlushPending(MimePartBufferData* data) {
  if (!data->part_buffer || !data->part_buffer_fp || !data->output_file_stream) return 0;
  int status = WriteAll(data->output_file_stream, data->part_buffer, data->part_buffer_fp);
  // Cleared even when the write failed, so the same bytes are not written a second time.
  data->part_buffer_fp = 0;
  return status;
}

int MimePartBufferWrite(MimePartBufferData* data, const char* buf, int32_t size) {
  if (!data || !buf || size <= 0) return MIME_ERROR;
  if (!data->part_buffer && !data->file_buffer) {
    // Settles for less when memory is short: 51200 bytes, then 46080 and so on down to 5120. If
    // even that fails, the part goes straight to the file.
    for (int32_t target = kMimePartBufferMemory; target >= 5120 && !data->part_buffer; target -= 5120) {
      data->part_buffer = static_cast<char*>(malloc(target));
      if (data->part_buffer) data->part_buffer_size = target;
    }
    data->part_buffer_fp = 0;
  }
  if (!data->part_buffer && !data->file_buffer) {
    int status = OpenOutput(data);
    if (status < 0) return status;
  }
  // The comparison is strict, so a block of 51200 holds at most 51199 bytes: with 51000 in use,
  // 199 more fit and 200 go on to the file.
  if (data->part_buffer && data->part_buffer_fp + size < data->part_buffer_size) {
    memcpy(data->part_buffer + data->part_buffer_fp, buf, size);
    data->part_buffer_fp += size;
    return 0;
  }
  if (!data->output_file_stream) {
    int status = OpenOutput(data);
    if (status < 0) return status;
  }
  // The waiting bytes are older than buf and have to reach the file first.
  int status = FlushPending(data);
  if (status < 0) return status;
  // A small piece starts the next block; one as large as the block, or any piece when there is no
  // block, is written directly.
  if (data->part_buffer && size < data->part_buffer_size) {
    memcpy(data->part_buffer, buf, size);
    data->part_buffer_fp = size;
    return 0;
  }
  return WriteAll(data->output_file_stream, buf, size);
}

int MimePartBufferRead(MimePartBufferData* data, int (*read_fn)(const char*, int32_t, void*), void* closure) {
  if (!data) return MIME_ERROR;
  if (!data->file_buffer) {
    if (data->part_buffer) read_fn(data->part_buffer, data->part_buffer_fp, closure);
    return 0;
  }
  // The output is flushed and closed before the file is opened for reading, or the tail would be
  // absent from what read_fn gets. The stream is closed even if the flush failed.
  if (data->output_file_stream) {
    int status = FlushPending(data);
    data->output_file_stream->Close();
    data->output_file_stream = nullptr;
    if (status < 0) return status;
  }
  char* chunk = static_cast<char*>(malloc(10240));
  if (!chunk) return MIME_OUT_OF_MEMORY;
  // Opened anew on each call, so every read starts at the first byte.
  if (NS_FAILED(NS_NewLocalFileInputStream(getter_AddRefs(data->input_file_stream), data->file_buffer))) {
    free(chunk);
    return MIME_UNABLE_TO_OPEN_TMP_FILE;
  }
  for (;;) {
    uint32_t n = 0;
    if (NS_FAILED(data->input_file_stream->Read(chunk, 10239, &n)) || n == 0) break;
    if (read_fn(chunk, static_cast<int32_t>(n), closure) < 0) break;
  }
  data->input_file_stream->Close();
  data->input_file_stream = nullptr;
  free(chunk);
  return 0;
}
