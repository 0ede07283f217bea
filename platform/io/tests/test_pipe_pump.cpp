// Pipes, the stream pump, the stream transport and the small listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "nsComponentManagerUtils.h"
#include "nsIPipe.h"
#include "nsISyncStreamListener.h"
#include "nsIStreamListenerTee.h"
#include "nsIStreamLoader.h"
#include "nsIStreamTransportService.h"
#include "nsNetUtil.h"
#include "nsTestEventLoop.h"
#include "nsThreadUtils.h"

namespace {

// Gives repeatable test bytes. Stepping by 7 visits all 26 letters before one repeats, and i / 26
// shifts each following run by one: index 0 is 'a', 1 is 'h', 26 is 'b'. The whole sequence
// repeats after 676 bytes, so a lost, doubled or swapped block of 26 bytes changes the text and
// fails a comparison.
std::string Pattern(size_t aSize) {
  std::string s(aSize, '\0');
  for (size_t i = 0; i < aSize; ++i) s[i] = char('a' + (i * 7 + i / 26) % 26);
  return s;
}

// Hands the two ends back through references because gtest's ASSERT macros need a function that
// returns void. The capacity is aSegSize times aSegCount: 4 and 2 give a pipe that takes 8 bytes.
// Passing 0, 0 leaves the sizes to the pipe, and PR_UINT32_MAX segments make it unbounded.
void MakePipe(nsCOMPtr<nsIAsyncInputStream>& aIn, nsCOMPtr<nsIAsyncOutputStream>& aOut, bool aNbIn, bool aNbOut,
              uint32_t aSegSize, uint32_t aSegCount) {
  nsCOMPtr<nsIPipe> pipe = do_CreateInstance(NS_PIPE_CONTRACTID);
  ASSERT_TRUE(pipe);
  ASSERT_EQ(NS_OK, pipe->Init(aNbIn, aNbOut, aSegSize, aSegCount));
  pipe->GetInputStream(getter_AddRefs(aIn));
  pipe->GetOutputStream(getter_AddRefs(aOut));
}

// Reads what is there now (non-blocking input).
std::string Drain(nsIInputStream* aIn) {
  std::string got;
  // Five bytes do not line up with the 4-byte segments used by several tests, so reads have to
  // cross segment edges.
  char buf[5];
  for (;;) {
    uint32_t n = 0;
    nsresult rv = aIn->Read(buf, sizeof(buf), &n);
    // Would-block, an error and the end of the stream all end the loop alike, and the status is
    // dropped. A test that cares which one it was must call Read or Available itself afterwards.
    if (rv == NS_BASE_STREAM_WOULD_BLOCK || NS_FAILED(rv) || n == 0) break;
    got.append(buf, n);
  }
  return got;
}

// Writes all of aData into a non-blocking pipe, draining it whenever it is
// full; returns what came out.
std::string PushThrough(nsIAsyncOutputStream* aOut, nsIAsyncInputStream* aIn, const std::string& aData) {
  // Holds just what had to be drained to make room; the tail of aData is still in the pipe on
  // return, so callers follow up with Drain. With 37 bytes and 12 bytes of room, three drains
  // return 36 bytes and one byte stays behind.
  std::string got;
  size_t pos = 0;
  while (pos < aData.size()) {
    uint32_t n = 0;
    nsresult rv = aOut->Write(aData.data() + pos, uint32_t(aData.size() - pos), &n);
    if (rv == NS_BASE_STREAM_WOULD_BLOCK) {
      std::string part = Drain(aIn);
      // A pipe that refuses a write for lack of room must have bytes to give. Draining them is
      // what lets the retried write make progress.
      EXPECT_FALSE(part.empty());
      got += part;
      continue;
    }
    EXPECT_EQ(NS_OK, rv);
    if (NS_FAILED(rv)) break;
    // Write may take fewer bytes than offered, so the position moves by n and the rest is offered
    // again.
    pos += n;
  }
  return got;
}

TEST(Pipe, EverySplitOfAWriteComesOutWhole) {
  const std::string data = Pattern(37);
  // Both ends of the range count: a cut at 0 or at 37 makes one of the two pieces empty, and
  // PushThrough then makes no Write call for it.
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    SCOPED_TRACE(cut);
    nsCOMPtr<nsIAsyncInputStream> in;
    nsCOMPtr<nsIAsyncOutputStream> out;
    MakePipe(in, out, true, true, 4, 3);  // 12 bytes of room
    std::string got = PushThrough(out, in, data.substr(0, cut));
    got += Drain(in);  // a read between the pieces
    got += PushThrough(out, in, data.substr(cut));
    ASSERT_EQ(NS_OK, out->Close());
    // Bytes written before the close must still be readable after it.
    got += Drain(in);
    EXPECT_EQ(data, got);
    // Closed output: the reader sees the end.
    char c;
    // Starts at a value Read cannot return for a one-byte buffer, so the 0 checked below must have
    // been stored by Read.
    uint32_t n = 99;
    EXPECT_EQ(NS_OK, in->Read(&c, 1, &n));
    EXPECT_EQ(0u, n);
    uint32_t avail;
    // The end shows differently in the two calls: Read succeeds with a count of 0, while Available
    // returns the closed status.
    EXPECT_EQ(NS_BASE_STREAM_CLOSED, in->Available(&avail));
  }
}

TEST(Pipe, WouldBlockBothWaysAndClosedInput) {
  nsCOMPtr<nsIAsyncInputStream> in;
  nsCOMPtr<nsIAsyncOutputStream> out;
  MakePipe(in, out, true, true, 4, 2);
  char buf[16];
  uint32_t n = 0;
  EXPECT_EQ(NS_BASE_STREAM_WOULD_BLOCK, in->Read(buf, sizeof(buf), &n));
  // Ten bytes are offered to 8 bytes of room. A partial write counts as success; would-block is
  // expected once no byte at all can be taken.
  EXPECT_EQ(NS_OK, out->Write("0123456789", 10, &n));
  EXPECT_EQ(8u, n);  // what fits
  EXPECT_EQ(NS_BASE_STREAM_WOULD_BLOCK, out->Write("x", 1, &n));
  uint32_t avail = 0;
  in->Available(&avail);
  EXPECT_EQ(8u, avail);
  ASSERT_EQ(NS_OK, in->Close());
  // The pipe was still full when the reader closed, yet the answer must now be closed and not
  // would-block, or a writer would wait for room that never comes.
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, out->Write("x", 1, &n));
}

TEST(Pipe, CloseWithErrorReachesTheReaderAfterTheData) {
  nsCOMPtr<nsIAsyncInputStream> in;
  nsCOMPtr<nsIAsyncOutputStream> out;
  MakePipe(in, out, true, true, 0, 0);
  uint32_t n;
  out->Write("abc", 3, &n);
  out->CloseWithStatus(NS_BINDING_ABORTED);
  // Drain stops at the error without reporting it, so the separate Read below is needed to see
  // which status the writer gave.
  EXPECT_EQ("abc", Drain(in));
  char c;
  EXPECT_EQ(NS_BINDING_ABORTED, in->Read(&c, 1, &n));
}

TEST(Pipe, UnboundedPipeTakesEverything) {
  nsCOMPtr<nsIAsyncInputStream> in;
  nsCOMPtr<nsIAsyncOutputStream> out;
  MakePipe(in, out, true, true, 16, PR_UINT32_MAX);
  const std::string data = Pattern(10000);
  uint32_t n = 0;
  // There is no reader yet, so a single Write has to take all 10000 bytes, which is 625 segments
  // of 16.
  ASSERT_EQ(NS_OK, out->Write(data.data(), uint32_t(data.size()), &n));
  EXPECT_EQ(data.size(), n);
  nsCString got;
  // The limit of 20000 is above the 10000 bytes written, so extra bytes would show up in the
  // comparison instead of being cut off.
  NS_ReadInputStreamToString(in, got, 20000);
  EXPECT_EQ(data, std::string(got));
}

TEST(Pipe, PipesOneAfterAnotherGiveOnlyTheirOwnBytes) {
  // Drained segments are used again by the next pipe on the thread: each
  // pipe must still give exactly what was written into it.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    nsCOMPtr<nsIAsyncInputStream> in;
    nsCOMPtr<nsIAsyncOutputStream> out;
    // The room is 32768 bytes, more than the longest data of 12293, so no write in this test may
    // block and each one is asserted to return NS_OK.
    MakePipe(in, out, true, true, 4096, 8);
    std::string data = Pattern(round % 2 ? 9000 : 4096 * 3 + 5);
    // Shifts the letters by the round number, so a byte left over from another round differs from
    // the one expected at the same place. The highest value is 'z' + 3, which still fits a char.
    for (char& c : data) c = char(c + round);
    std::string got;
    size_t pos = 0;
    while (pos < data.size()) {
      uint32_t n = 0;
      ASSERT_EQ(NS_OK, out->Write(data.data() + pos, uint32_t(std::min<size_t>(5000, data.size() - pos)), &n));
      pos += n;
      got += Drain(in);
    }
    ASSERT_EQ(NS_OK, out->Close());
    got += Drain(in);
    EXPECT_EQ(data, got);
  }
}

TEST(Pipe, BlockingEndsAcrossThreads) {
  nsCOMPtr<nsIAsyncInputStream> in;
  nsCOMPtr<nsIAsyncOutputStream> out;
  // Both ends block and there is room for 128 bytes. A 333-byte write therefore cannot finish
  // until the other thread reads, which makes the two ends wait for each other again and again.
  MakePipe(in, out, false, false, 64, 2);
  const std::string data = Pattern(50000);
  nsCOMPtr<nsIThread> writer;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(writer), nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([&] {
                                  size_t pos = 0;
                                  while (pos < data.size()) {
                                    uint32_t chunk = uint32_t(std::min<size_t>(333, data.size() - pos)), n = 0;
                                    if (NS_FAILED(out->Write(data.data() + pos, chunk, &n))) break;
                                    pos += n;
                                  }
                                  // The close is what lets the reading loop end: once the data is
                                  // used up, Read returns NS_OK with a count of 0.
                                  out->Close();
                                }))));
  std::string got;
  char buf[1000];
  for (;;) {
    uint32_t n = 0;
    ASSERT_EQ(NS_OK, in->Read(buf, sizeof(buf), &n));
    if (n == 0) break;
    got.append(buf, n);
  }
  EXPECT_EQ(data, got);
  // The worker's function captured data and out by reference, so the thread has to be finished
  // before these locals go away.
  writer->Shutdown();
}

// Counts callbacks and notes the thread they arrive on. The fields are atomic because a callback
// delivered to the wrong place would run on the worker while the test reads them.
class ReadyCounter final : public nsIInputStreamCallback {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream* aStream) override {
    // Stored before the count goes up: a test that sees calls above 0 can then rely on onMain
    // belonging to that call.
    onMain = NS_IsMainThread();
    ++calls;
    return NS_OK;
  }
  std::atomic<int> calls{0};
  std::atomic<bool> onMain{false};

 private:
  ~ReadyCounter() = default;
};
NS_IMPL_ISUPPORTS(ReadyCounter, nsIInputStreamCallback)

TEST(Pipe, AsyncWaitFiresOnTheTargetWhenAWorkerWrites) {
  nsCOMPtr<nsIAsyncInputStream> in;
  nsCOMPtr<nsIAsyncOutputStream> out;
  MakePipe(in, out, true, true, 0, 0);
  nsRefPtr<ReadyCounter> cb = new ReadyCounter();
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  ASSERT_EQ(NS_OK, in->AsyncWait(cb, 0, 0, main));
  // Runs the event loop for a while, so a callback fired too early would be counted before the
  // check for 0.
  NS_ProcessPendingEvents(nullptr, 20);
  EXPECT_EQ(0, cb->calls.load());  // nothing to read yet
  nsCOMPtr<nsIThread> writer;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(writer), nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([&] {
                                  uint32_t n;
                                  out->Write("hi", 2, &n);
                                }))));
  // The callback is due on the main thread, which is this one, so events have to keep running here
  // while the test waits.
  ASSERT_TRUE(SpinUntil([&] { return cb->calls > 0; }));
  EXPECT_TRUE(cb->onMain);
  // One AsyncWait is good for one callback; a second would need a new AsyncWait.
  EXPECT_EQ(1, cb->calls.load());
  writer->Shutdown();
  // The callback reads nothing from the stream, so both bytes must still be there.
  EXPECT_EQ("hi", Drain(in));
}

// --- pump

class RecordingListener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) override {
    events.push_back("start");
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    events.push_back("data");
    // The expected offset grows by the bytes really read, not by aCount, so a short read shifts
    // what the next call must report. The result goes into a flag that the test checks at the end.
    if (aOffset != expectedOffset) offsetsOk = false;
    // With readNothing set the stream is left untouched, which looks to the pump like a listener
    // that makes no progress.
    uint32_t toRead = readNothing ? 0 : aCount;
    std::string chunk(toRead, '\0');
    uint32_t n = 0;
    if (toRead) aStream->Read(&chunk[0], toRead, &n);
    data.append(chunk.data(), n);
    expectedOffset += n;
    // Runs after the chunk is recorded, so a hook that cancels or suspends the request still
    // leaves this chunk in data and in events.
    if (onData) onData(aRequest);
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) override {
    events.push_back("stop");
    status = aStatus;
    return NS_OK;
  }
  std::vector<std::string> events;
  std::string data;
  // Starts as an error, so NS_OK in a test proves that OnStopRequest delivered it.
  nsresult status = NS_ERROR_NOT_INITIALIZED;
  uint32_t expectedOffset = 0;
  bool offsetsOk = true;
  bool readNothing = false;
  std::function<void(nsIRequest*)> onData;
  // Looks at the last event alone. An event arriving after the stop would make this false again.
  bool Stopped() const { return !events.empty() && events.back() == "stop"; }

 private:
  ~RecordingListener() = default;
};
NS_IMPL_ISUPPORTS(RecordingListener, nsIStreamListener, nsIRequestObserver)

class Pump : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tw-pump-test-XXXXXX";
    mDir = mkdtemp(tmpl);
    mPath = mDir + "/folder";
    mData = Pattern(100000);
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before a test opens it.
    std::ofstream(mPath, std::ios::binary) << mData;
  }
  void TearDown() override {
    // The overload with an error code reports trouble through ec, so a failed removal does not
    // throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
  }
  // Each call opens a new stream at the start of the file, so tests and table rows share no
  // position.
  nsCOMPtr<nsIInputStream> OpenFile() {
    nsCOMPtr<nsIFileInputStream> in = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID);
    EXPECT_EQ(NS_OK, in->InitWithPath(nsCString(mPath), -1, -1, 0));
    return nsCOMPtr<nsIInputStream>(in.get());
  }
  // Checks the event order: start, at least one data, stop.
  static void ExpectOrder(const std::vector<std::string>& aEvents, bool aWantData) {
    // The size is asserted first because front and back need a non-empty vector.
    ASSERT_GE(aEvents.size(), 2u);
    EXPECT_EQ("start", aEvents.front());
    EXPECT_EQ("stop", aEvents.back());
    // Skips the first and last entries. With just start and stop the loop does not run, which is
    // the valid order for an empty range.
    for (size_t i = 1; i + 1 < aEvents.size(); ++i) {
      EXPECT_EQ("data", aEvents[i]);
    }
    if (aWantData) {
      EXPECT_GT(aEvents.size(), 2u);
    }
  }
  std::string mDir, mPath, mData;
};

TEST_F(Pump, FileRangeThroughTheTransportGivesExactBytes) {
  struct Row {
    int64_t start, limit;
  };
  // The rows cover no limit (-1), an inner range, a range ending exactly at byte 100000, a limit
  // running past the end (10 bytes are left of the 100 asked for) and a limit of 0.
  const Row kRows[] = {{0, -1}, {1000, 50000}, {99990, 10}, {99990, 100}, {5, 0}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::to_string(r.start) + "+" + std::to_string(r.limit));
    nsCOMPtr<nsIStreamTransportService> sts = do_GetService(NS_STREAMTRANSPORTSERVICE_CONTRACTID);
    ASSERT_TRUE(sts);
    nsCOMPtr<nsITransport> transport;
    ASSERT_EQ(NS_OK, sts->CreateInputTransport(OpenFile(), r.start, r.limit, PR_TRUE, getter_AddRefs(transport)));
    nsCOMPtr<nsIInputStream> stream;
    ASSERT_EQ(NS_OK, transport->OpenInputStream(0, 0, 0, getter_AddRefs(stream)));
    nsCOMPtr<nsIInputStreamPump> pump = do_CreateInstance(NS_INPUTSTREAMPUMP_CONTRACTID);
    // The range was already given to the transport, so the pump gets -1, -1 and its offsets count
    // from 0.
    ASSERT_EQ(NS_OK, pump->Init(stream, -1, -1, 4096, 0, PR_TRUE));
    nsRefPtr<RecordingListener> listener = new RecordingListener();
    ASSERT_EQ(NS_OK, pump->AsyncRead(listener, nullptr));
    EXPECT_TRUE(listener->events.empty());  // nothing from inside AsyncRead
    // The request must count as pending as soon as AsyncRead returns, although no listener call
    // has been made, and must stop doing so after OnStopRequest.
    PRBool pending = PR_FALSE;
    pump->IsPending(&pending);
    EXPECT_TRUE(pending);
    ASSERT_TRUE(SpinUntil([&] { return listener->Stopped(); }));
    // substr clamps a length past the end, so the row 99990+100 expects the last 10 bytes, the
    // same as 99990+10.
    std::string expected = r.limit < 0 ? mData.substr(size_t(r.start)) : mData.substr(size_t(r.start), size_t(r.limit));
    EXPECT_EQ(expected, listener->data);
    EXPECT_EQ(NS_OK, listener->status);
    EXPECT_TRUE(listener->offsetsOk);
    ExpectOrder(listener->events, !expected.empty());
    pump->IsPending(&pending);
    EXPECT_FALSE(pending);
  }
}

TEST_F(Pump, StreamPosAndLenOnTheFileItself) {
  nsCOMPtr<nsIInputStreamPump> pump;
  ASSERT_EQ(NS_OK, NS_NewInputStreamPump(getter_AddRefs(pump), OpenFile(), 777, 40000, 0, 0, PR_TRUE));
  nsRefPtr<RecordingListener> listener = new RecordingListener();
  listener->expectedOffset = 777;  // offsets count from the stream position
  ASSERT_EQ(NS_OK, pump->AsyncRead(listener, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return listener->Stopped(); }));
  EXPECT_EQ(mData.substr(777, 40000), listener->data);
  EXPECT_TRUE(listener->offsetsOk);
  ExpectOrder(listener->events, true);
}

TEST_F(Pump, CancelStopsWithTheStatus) {
  for (bool beforeStart : {false, true}) {
    SCOPED_TRACE(beforeStart ? "before start" : "after first data");
    nsCOMPtr<nsIInputStreamPump> pump;
    ASSERT_EQ(NS_OK, NS_NewInputStreamPump(getter_AddRefs(pump), OpenFile(), -1, -1, 1000, 0, PR_TRUE));
    nsRefPtr<RecordingListener> listener = new RecordingListener();
    // Set in both rounds, but in the round cancelled before the start no data event is expected,
    // so it never runs there.
    listener->onData = [](nsIRequest* aRequest) { aRequest->Cancel(NS_BINDING_ABORTED); };
    ASSERT_EQ(NS_OK, pump->AsyncRead(listener, nullptr));
    // No event has been processed since AsyncRead, so the listener has heard nothing yet. It must
    // still get a start before its stop.
    if (beforeStart) pump->Cancel(NS_BINDING_ABORTED);
    ASSERT_TRUE(SpinUntil([&] { return listener->Stopped(); }));
    // Gives a late data event or a second stop the chance to be recorded before the event lists
    // are compared.
    NS_ProcessPendingEvents(nullptr, 20);
    EXPECT_EQ(NS_BINDING_ABORTED, listener->status);
    std::vector<std::string> expected = beforeStart ? std::vector<std::string>{"start", "stop"}
                                                    : std::vector<std::string>{"start", "data", "stop"};
    EXPECT_EQ(expected, listener->events);
    nsresult status;
    pump->GetStatus(&status);
    EXPECT_EQ(NS_BINDING_ABORTED, status);
  }
}

TEST_F(Pump, SuspendHoldsDataUntilResume) {
  nsCOMPtr<nsIInputStreamPump> pump;
  ASSERT_EQ(NS_OK, NS_NewInputStreamPump(getter_AddRefs(pump), OpenFile(), -1, 5000, 1000, 0, PR_TRUE));
  nsRefPtr<RecordingListener> listener = new RecordingListener();
  bool suspended = false;
  listener->onData = [&](nsIRequest* aRequest) {
    // Suspends on the first chunk only. Without the flag the chunks after Resume would suspend the
    // request again and the stop would not arrive.
    if (!suspended) {
      suspended = true;
      aRequest->Suspend();
    }
  };
  ASSERT_EQ(NS_OK, pump->AsyncRead(listener, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return suspended; }));
  NS_ProcessPendingEvents(nullptr, 30);
  // One segment of 1000 bytes was delivered before the suspension; the other 4000 have to wait for
  // Resume.
  EXPECT_EQ(1000u, listener->data.size());
  ASSERT_EQ(NS_OK, pump->Resume());
  // One Suspend is matched by one Resume, so a second Resume is refused.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, pump->Resume());
  ASSERT_TRUE(SpinUntil([&] { return listener->Stopped(); }));
  EXPECT_EQ(mData.substr(0, 5000), listener->data);
}

TEST_F(Pump, ListenerThatReadsNothingEndsTheRequest) {
  nsCOMPtr<nsIInputStreamPump> pump;
  ASSERT_EQ(NS_OK, NS_NewInputStreamPump(getter_AddRefs(pump), OpenFile()));
  nsRefPtr<RecordingListener> listener = new RecordingListener();
  // The bytes on offer never shrink, so a pump that kept calling would repeat itself for ever. The
  // request is expected to end with an error instead.
  listener->readNothing = true;
  ASSERT_EQ(NS_OK, pump->AsyncRead(listener, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return listener->Stopped(); }));
  EXPECT_EQ(NS_ERROR_UNEXPECTED, listener->status);
}

TEST_F(Pump, AsyncPipeFedByAWorker) {
  nsCOMPtr<nsIAsyncInputStream> in;
  nsCOMPtr<nsIAsyncOutputStream> out;
  // The reading end is non-blocking for the pump, and the writing end blocks. With 8192 bytes of
  // room for 100000 bytes of data, the worker has to wait inside Write while the main thread
  // drains the pipe.
  MakePipe(in, out, true, false, 1024, 8);
  nsCOMPtr<nsIInputStreamPump> pump;
  ASSERT_EQ(NS_OK, NS_NewInputStreamPump(getter_AddRefs(pump), in));
  nsRefPtr<RecordingListener> listener = new RecordingListener();
  ASSERT_EQ(NS_OK, pump->AsyncRead(listener, nullptr));
  nsCOMPtr<nsIThread> writer;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(writer), nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([&] {
                                  uint32_t n;
                                  // The position moves by 999 without looking at n, which relies
                                  // on a blocking Write taking the whole piece. The 101st and last
                                  // piece is 100 bytes.
                                  for (size_t pos = 0; pos < mData.size(); pos += 999) {
                                    out->Write(mData.data() + pos, uint32_t(std::min<size_t>(999, mData.size() - pos)), &n);
                                  }
                                  out->Close();
                                }))));
  ASSERT_TRUE(SpinUntil([&] { return listener->Stopped(); }));
  EXPECT_EQ(mData, listener->data);
  EXPECT_EQ(NS_OK, listener->status);
  ExpectOrder(listener->events, true);
  // Comes after the wait: the worker can only finish while this thread keeps the pump reading. It
  // also ends the thread before out, which it captured by reference, goes away.
  writer->Shutdown();
}

TEST_F(Pump, SyncListenerReadsSynchronously) {
  nsCOMPtr<nsISyncStreamListener> sync = do_CreateInstance(NS_SYNCSTREAMLISTENER_CONTRACTID);
  ASSERT_TRUE(sync);
  nsCOMPtr<nsIInputStreamPump> pump;
  ASSERT_EQ(NS_OK, NS_NewInputStreamPump(getter_AddRefs(pump), OpenFile(), 10, 30000));
  ASSERT_EQ(NS_OK, pump->AsyncRead(sync, nullptr));
  nsCOMPtr<nsIInputStream> in;
  ASSERT_EQ(NS_OK, sync->GetInputStream(getter_AddRefs(in)));
  nsCString all;
  // There is no SpinUntil here. The read itself has to let the pump's events run until the data
  // arrives, or it would never return.
  ASSERT_EQ(NS_OK, NS_ReadInputStreamToString(in, all, 1000000));
  EXPECT_EQ(mData.substr(10, 30000), std::string(all));
}

class LoaderObserver final : public nsIStreamLoaderObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStreamComplete(nsIStreamLoader*, nsISupports*, nsresult aStatus, uint32_t aLength,
                              const uint8_t* aResult) override {
    status = aStatus;
    // Copies the bytes during the callback, so the test does not depend on how long aResult stays
    // valid afterwards.
    data.assign(reinterpret_cast<const char*>(aResult), aLength);
    done = true;
    return NS_OK;
  }
  nsresult status = NS_ERROR_FAILURE;
  std::string data;
  bool done = false;

 private:
  ~LoaderObserver() = default;
};
NS_IMPL_ISUPPORTS(LoaderObserver, nsIStreamLoaderObserver)

TEST_F(Pump, TeeCopiesAndLoaderCollects) {
  nsRefPtr<LoaderObserver> observer = new LoaderObserver();
  nsCOMPtr<nsIStreamLoader> loader = do_CreateInstance(NS_STREAMLOADER_CONTRACTID);
  ASSERT_TRUE(loader);
  ASSERT_EQ(NS_OK, loader->Init(observer));
  nsCOMPtr<nsIAsyncInputStream> copyIn;
  nsCOMPtr<nsIAsyncOutputStream> copyOut;
  // Nothing reads copyIn until the loader is done, so the pipe must hold the whole copy. A small
  // non-blocking pipe would fill up and refuse the tee's later writes.
  MakePipe(copyIn, copyOut, true, true, 4096, PR_UINT32_MAX);
  nsCOMPtr<nsIStreamListenerTee> tee = do_CreateInstance(NS_STREAMLISTENERTEE_CONTRACTID);
  ASSERT_TRUE(tee);
  // The data goes from the pump to the tee, which writes a copy into copyOut and passes the stream
  // on to the loader. The loader reports to the observer once, at the end.
  ASSERT_EQ(NS_OK, tee->Init(loader, copyOut));
  nsCOMPtr<nsIInputStreamPump> pump;
  ASSERT_EQ(NS_OK, NS_NewInputStreamPump(getter_AddRefs(pump), OpenFile(), 0, 20000, 3000));
  ASSERT_EQ(NS_OK, pump->AsyncRead(tee, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return observer->done; }));
  EXPECT_EQ(NS_OK, observer->status);
  EXPECT_EQ(mData.substr(0, 20000), observer->data);
  nsCString copy;
  NS_ReadInputStreamToString(copyIn, copy, 100000);
  EXPECT_EQ(mData.substr(0, 20000), std::string(copy));
}

}  // namespace
