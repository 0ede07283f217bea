// The per-thread security error: the first failure stays until cleared, a
// scope starts clear and gives back what was pending around it, NSPR's
// own error does not touch it, and two threads never see each other's;
// also while CMS encoders and decoders run on both at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nsCMS.h"
#include "nsCOMPtr.h"
#include "nsICMSMessage.h"
#include "nsNSSComponent.h"
#include "nsSecurityErrorState.h"
#include "nsServiceManagerUtils.h"
#include "nsTestSMIME.h"
#include "prerror.h"

namespace {

TEST(SecurityError, FirstFailureStaysUntilCleared) {
  NS_ClearSecurityError();
  struct Step {
    int32_t set;
    int32_t after;
  } steps[] = {{0, 0}, {5, 0}, {-3, -3}, {-9, -3}, {0, -3}, {7, -3}};
  for (const Step& s : steps) {
    NS_SetSecurityError(s.set);
    EXPECT_EQ(s.after, NS_GetSecurityError()) << s.set;
  }
  // NSS clears and sets NSPR's error on its way; ours stays.
  PR_SetError(0, 0);
  PR_SetError(-8183, 0);
  EXPECT_EQ(-3, NS_GetSecurityError());
  NS_ClearSecurityError();
  EXPECT_EQ(0, NS_GetSecurityError());
}

TEST(SecurityError, ScopesNeitherHideNorInherit) {
  NS_ClearSecurityError();
  NS_SetSecurityError(-7);  // the enclosing layer's, still to be read
  {
    nsSecurityErrorScope outer;
    EXPECT_EQ(0, outer.Error());
    NS_SetSecurityError(-2);
    {
      nsSecurityErrorScope inner;
      EXPECT_EQ(0, inner.Error());
      NS_SetSecurityError(-4);
      EXPECT_EQ(-4, inner.Error());
    }
    EXPECT_EQ(-2, outer.Error()) << "the inner layer's clear lost the outer's failure";
  }
  EXPECT_EQ(-7, NS_GetSecurityError());
  NS_ClearSecurityError();
  {
    nsSecurityErrorScope scope;
    NS_SetSecurityError(-1);
  }
  EXPECT_EQ(0, NS_GetSecurityError()) << "a finished operation's failure leaked out";
}

// Runs the steps of two threads in one order: step n waits for turn n.
class Turns {
 public:
  void Wait(int aTurn) {
    std::unique_lock<std::mutex> lock(mLock);
    mChanged.wait(lock, [&] { return mTurn == aTurn; });
  }
  void Next() {
    std::lock_guard<std::mutex> lock(mLock);
    ++mTurn;
    mChanged.notify_all();
  }

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  int mTurn = 0;
};

TEST(SecurityError, ThreadsKeepTheirOwn) {
  Turns turns;
  int32_t seenA = 1, seenB = 1, seenBLater = 1;
  std::thread a([&] {
    turns.Wait(0);
    NS_SetSecurityError(-11);
    turns.Next();
    turns.Wait(2);
    seenA = NS_GetSecurityError();
    turns.Next();
  });
  std::thread b([&] {
    turns.Wait(1);
    seenB = NS_GetSecurityError();
    NS_SetSecurityError(-22);
    seenBLater = NS_GetSecurityError();
    turns.Next();
  });
  a.join();
  b.join();
  EXPECT_EQ(-11, seenA);
  EXPECT_EQ(0, seenB);
  EXPECT_EQ(-22, seenBLater);
  EXPECT_EQ(0, NS_GetSecurityError());
}

// An envelope encoded on a thread of its own whose output fails once
// failAfter bytes are out (never when 0), as the composer's can.
struct Envelope {
  nsCOMPtr<nsICMSMessage> message;
  nsCOMPtr<nsICMSEncoder> encoder;
  std::string der;
  size_t failAfter = 0;
  std::vector<int32_t> errors;  // the scope's error after each update
};

void Output(void* aArg, const char* aBuf, unsigned long aLen) {
  auto* e = static_cast<Envelope*>(aArg);
  if (NS_GetSecurityError() < 0) return;
  if (e->failAfter && e->der.size() >= e->failAfter) {
    NS_SetSecurityError(-4242);
    return;
  }
  e->der.append(aBuf, aLen);
}

TEST(SecurityError, EncodersAndDecodersOnTwoThreads) {
  TW_REQUIRE_SMIME_CERTS();
  ASSERT_EQ(NS_OK, nsNSSComponent::EnsureInitialized());
  nsCOMPtr<nsIX509CertDB> db = do_GetService(NS_X509CERTDB_CONTRACTID);
  nsCOMPtr<nsIX509Cert> alice;
  ASSERT_TRUE(db);
  db->FindCertByNickname(nsCString("alice"), getter_AddRefs(alice));
  ASSERT_TRUE(alice);
  std::string content;
  for (int i = 0; i < 4000; ++i) content += "line " + std::to_string(i) + " of the envelope\r\n";
  const size_t kBlock = 8192;
  const int rounds = int((content.size() + kBlock - 1) / kBlock);

  Envelope failing, good;
  failing.failAfter = 20000;
  for (Envelope* e : {&failing, &good}) {
    e->message = new nsCMSMessage();
    nsIX509Cert* recipients[] = {alice};
    ASSERT_EQ(NS_OK, e->message->CreateEncrypted(recipients, 1));
    e->encoder = new nsCMSEncoder();
  }
  // Each round the good thread opens its scope, the failing one opens its
  // own and updates (its failure, when it comes, is then pending), the
  // good one updates and reads, and the failing one reads.
  Turns turns;
  auto start = [&](Envelope* e) {
    nsSecurityErrorScope scope;
    e->encoder->Start(e->message, Output, e);
    e->errors.push_back(scope.Error());
  };
  auto update = [&](Envelope* e, int aRound) {
    size_t at = size_t(aRound) * kBlock;
    e->encoder->Update(content.data() + at, int32_t(std::min(kBlock, content.size() - at)));
  };
  auto finish = [&](Envelope* e) {
    nsSecurityErrorScope scope;
    e->encoder->Finish();
    e->errors.push_back(scope.Error());
  };
  std::thread a([&] {
    start(&failing);
    for (int r = 0; r < rounds; ++r) {
      turns.Wait(4 * r + 1);
      std::optional<nsSecurityErrorScope> scope(std::in_place);
      update(&failing, r);
      turns.Next();
      turns.Wait(4 * r + 3);
      failing.errors.push_back(scope->Error());
      scope.reset();
      turns.Next();
    }
    finish(&failing);
  });
  std::thread b([&] {
    start(&good);
    for (int r = 0; r < rounds; ++r) {
      turns.Wait(4 * r);
      std::optional<nsSecurityErrorScope> scope(std::in_place);
      turns.Next();
      turns.Wait(4 * r + 2);
      update(&good, r);
      good.errors.push_back(scope->Error());
      scope.reset();
      turns.Next();
    }
    finish(&good);
  });
  a.join();
  b.join();
  ASSERT_EQ(size_t(rounds + 2), good.errors.size());
  for (int32_t e : good.errors) EXPECT_EQ(0, e);
  ASSERT_EQ(size_t(rounds + 2), failing.errors.size());
  EXPECT_EQ(0, failing.errors[0]);
  // Once 20000 bytes are out, the failing one's updates and its finish
  // say so, and nothing else.
  size_t first = 0;
  while (first < failing.errors.size() && failing.errors[first] == 0) ++first;
  ASSERT_LT(first, size_t(rounds)) << "the output never failed";
  for (size_t i = first; i < failing.errors.size(); ++i)
    EXPECT_TRUE(failing.errors[i] == 0 || failing.errors[i] == -4242) << i << ": " << failing.errors[i];
  EXPECT_EQ(-4242, failing.errors.back());
  EXPECT_EQ(0, NS_GetSecurityError());

  // What the good thread made opens; garbage on another thread at the same
  // time fails there with NSS's own error, and only there.
  std::string opened;
  int32_t goodError = 1, garbageError = 0;
  std::thread open([&] {
    nsSecurityErrorScope scope;
    nsCOMPtr<nsICMSDecoder> decoder = new nsCMSDecoder();
    decoder->Start([](void* aArg, const char* aBuf, unsigned long aLen) { static_cast<std::string*>(aArg)->append(aBuf, aLen); },
                   &opened);
    decoder->Update(good.der.data(), int32_t(good.der.size()));
    nsCOMPtr<nsICMSMessage> msg;
    decoder->Finish(getter_AddRefs(msg));
    goodError = scope.Error();
  });
  std::thread garbage([&] {
    nsSecurityErrorScope scope;
    nsCOMPtr<nsICMSDecoder> decoder = new nsCMSDecoder();
    decoder->Start(nullptr, nullptr);
    std::string junk(4096, '\x5a');
    decoder->Update(junk.data(), int32_t(junk.size()));
    nsCOMPtr<nsICMSMessage> msg;
    decoder->Finish(getter_AddRefs(msg));
    garbageError = scope.Error();
  });
  open.join();
  garbage.join();
  EXPECT_EQ(0, goodError);
  EXPECT_TRUE(opened == content) << opened.size();
  EXPECT_LT(garbageError, -8000) << "not an NSS error";
}

}  // namespace
