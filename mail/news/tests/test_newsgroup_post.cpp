// The newsgroup post's header values, its group list and its file.
#include <gtest/gtest.h>

#include <string>

#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIFile.h"
#include "nsINNTPNewsgroupPost.h"
#include "nsMemory.h"
#include "nsNewsModule.h"

namespace {

using Getter = nsresult (nsINNTPNewsgroupPost::*)(char**);
using Setter = nsresult (nsINNTPNewsgroupPost::*)(const char*);

// Pairs one string attribute's getter and setter as member-function pointers, so a single loop can
// put the attributes through the same checks. The name is both the trace label and part of the
// text that is stored.
struct Value {
  const char* name;
  Getter get;
  Setter set;
};

// A string attribute is covered only once it has a row here. Each row is also compared against the
// other fourteen, so a setter that writes to the wrong field shows up. Control and the group list
// have no row and are read separately.
const Value kValues[] = {
    {"Relay-Version", &nsINNTPNewsgroupPost::GetRelayVersion, &nsINNTPNewsgroupPost::SetRelayVersion},
    {"Posting-Version", &nsINNTPNewsgroupPost::GetPostingVersion, &nsINNTPNewsgroupPost::SetPostingVersion},
    {"From", &nsINNTPNewsgroupPost::GetFrom, &nsINNTPNewsgroupPost::SetFrom},
    {"Date", &nsINNTPNewsgroupPost::GetDate, &nsINNTPNewsgroupPost::SetDate},
    {"Subject", &nsINNTPNewsgroupPost::GetSubject, &nsINNTPNewsgroupPost::SetSubject},
    {"Path", &nsINNTPNewsgroupPost::GetPath, &nsINNTPNewsgroupPost::SetPath},
    {"Reply-To", &nsINNTPNewsgroupPost::GetReplyTo, &nsINNTPNewsgroupPost::SetReplyTo},
    {"Sender", &nsINNTPNewsgroupPost::GetSender, &nsINNTPNewsgroupPost::SetSender},
    {"Followup-To", &nsINNTPNewsgroupPost::GetFollowupTo, &nsINNTPNewsgroupPost::SetFollowupTo},
    {"Date-Received", &nsINNTPNewsgroupPost::GetDateReceived, &nsINNTPNewsgroupPost::SetDateReceived},
    {"Expires", &nsINNTPNewsgroupPost::GetExpires, &nsINNTPNewsgroupPost::SetExpires},
    {"Distribution", &nsINNTPNewsgroupPost::GetDistribution, &nsINNTPNewsgroupPost::SetDistribution},
    {"Organization", &nsINNTPNewsgroupPost::GetOrganization, &nsINNTPNewsgroupPost::SetOrganization},
    {"Body", &nsINNTPNewsgroupPost::GetBody, &nsINNTPNewsgroupPost::SetBody},
    {"References", &nsINNTPNewsgroupPost::GetReferences, &nsINNTPNewsgroupPost::SetReferences},
};

// Copies what the getter hands out and releases it with NS_Free, so the getter must return memory
// from that allocator. A null result becomes "(null)", which means a comparison with "" passes
// only for a real empty string.
std::string Read(nsINNTPNewsgroupPost* aPost, Getter aGet, nsresult* aRv = nullptr) {
  char* value = nullptr;
  nsresult rv = (aPost->*aGet)(&value);
  if (aRv) *aRv = rv;
  std::string out = value ? value : "(null)";
  NS_Free(value);
  return out;
}

class NewsgroupPost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The contract id can be resolved only after registration. SetUp runs before each test, so a
    // repeated registration in one process must return NS_OK too.
    ASSERT_EQ(NS_OK, NS_RegisterNewsModule());
    post = do_CreateInstance(NS_NNTPNEWSGROUPPOST_CONTRACTID);
    ASSERT_TRUE(post);
  }
  nsCOMPtr<nsINNTPNewsgroupPost> post;
};

// Every value is its own: setting one leaves the others empty, and a
// value read is a copy the caller owns.
TEST_F(NewsgroupPost, EachValueKeptApartAndCopied) {
  for (const Value& v : kValues) {
    SCOPED_TRACE(v.name);
    // A new post for each row keeps values set by earlier rows out of the emptiness checks below.
    nsCOMPtr<nsINNTPNewsgroupPost> fresh = do_CreateInstance(NS_NNTPNEWSGROUPPOST_CONTRACTID);
    std::string text = std::string("value of ") + v.name;
    ASSERT_EQ(NS_OK, (fresh.get()->*v.set)(text.c_str()));
    // Had the post kept the pointer, the From row would now read back "Xalue of From".
    text[0] = 'X';  // the post holds its own copy
    EXPECT_EQ(std::string("value of ") + v.name, Read(fresh, v.get));
    for (const Value& other : kValues) {
      // Rows are told apart by address, which works because both loops take references into the
      // same array.
      if (&other != &v) {
        EXPECT_EQ("", Read(fresh, other.get)) << other.name;
      }
    }
    // A null value empties it again and succeeds.
    EXPECT_EQ(NS_OK, (fresh.get()->*v.set)(nullptr));
    EXPECT_EQ("", Read(fresh, v.get));
    EXPECT_EQ(NS_ERROR_NULL_POINTER, (fresh.get()->*v.get)(nullptr));
  }
  EXPECT_EQ("", Read(post, &nsINNTPNewsgroupPost::GetControl));
  EXPECT_EQ("", Read(post, &nsINNTPNewsgroupPost::GetNewsgroups));
}

TEST_F(NewsgroupPost, NewsgroupsJoinWithCommaAndNullEmpties) {
  ASSERT_EQ(NS_OK, post->AddNewsgroup("a"));
  EXPECT_EQ("a", Read(post, &nsINNTPNewsgroupPost::GetNewsgroups));
  ASSERT_EQ(NS_OK, post->AddNewsgroup("b"));
  EXPECT_EQ("a, b", Read(post, &nsINNTPNewsgroupPost::GetNewsgroups));
  // Null clears the list instead of adding an entry; the "c" that follows must come back without a
  // leading ", ".
  ASSERT_EQ(NS_OK, post->AddNewsgroup(nullptr));
  EXPECT_EQ("", Read(post, &nsINNTPNewsgroupPost::GetNewsgroups));
  ASSERT_EQ(NS_OK, post->AddNewsgroup("c"));
  EXPECT_EQ("c", Read(post, &nsINNTPNewsgroupPost::GetNewsgroups));
}

TEST_F(NewsgroupPost, ControlFlagAndFile) {
  // Starts out true so that a getter which leaves the flag untouched fails the check.
  PRBool control = PR_TRUE;
  ASSERT_EQ(NS_OK, post->GetIsControl(&control));
  EXPECT_FALSE(control);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, post->GetIsControl(nullptr));

  nsCOMPtr<nsIFile> file;
  // The temporary directory merely supplies an nsIFile object; nothing is written to it.
  ASSERT_EQ(NS_OK, NS_GetSpecialDirectory("TmpD", getter_AddRefs(file)));
  nsCOMPtr<nsIFile> got;
  ASSERT_EQ(NS_OK, post->GetPostMessageFile(getter_AddRefs(got)));
  // An unset file is reported as success with a null pointer, not as an error.
  EXPECT_FALSE(got);
  ASSERT_EQ(NS_OK, post->SetPostMessageFile(file));
  ASSERT_EQ(NS_OK, post->GetPostMessageFile(getter_AddRefs(got)));
  // Compares object identity: the getter must return the very object that was set, not a clone
  // with the same path.
  EXPECT_EQ(file.get(), got.get());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, post->GetPostMessageFile(nullptr));
}

}  // namespace
