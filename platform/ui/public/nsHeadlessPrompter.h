// The script and the record behind every headless dialog: the prompt
// service, the prompters and auth prompters of the window watcher all
// answer from here.
//
// Test use:
//   nsHeadlessPrompter* p = nsHeadlessPrompter::Get();
//   p->Reset();
//   p->PushAnswer(nsPromptAnswer::OK().WithUser(u"fred").WithPassword(u"pw"));
//   ... code under test prompts ...
//   std::vector<nsPromptRecord> log = p->TakeLog();
//
// Answers are taken first in, first out, one per dialog, whatever its
// kind. With the script empty a dialog is cancelled: Confirm and the
// prompts answer false, ConfirmEx answers button 1, Select false. Alerts
// (AlertCheck too) are recorded but take no answer. Nothing blocks.
//
// ConfirmEx presses the answer's button, else 0 for OK() and 1 for
// Cancel(). Select chooses the answer's button (0 when unset); an index
// outside the list counts as a cancel.
//
// The record never holds a password: not a pre-filled one, not a typed
// one. Safe to use from any thread.
#pragma once
#include <mutex>
#include <optional>
#include <vector>
#include "nsStringAPI.h"

struct nsPromptAnswer {
  bool accept = false;        // OK (true) or Cancel (false)
  std::optional<int32_t> button;  // ConfirmEx: button pressed; Select: index chosen
  std::optional<bool> check;  // new check box state; unset leaves it
  std::optional<nsString> value;     // Prompt text, or the user name
  std::optional<nsString> password;
  std::optional<nsString> domain;    // PromptAuth only

  static nsPromptAnswer OK() { return Accept(true); }
  static nsPromptAnswer Cancel() { return Accept(false); }
  static nsPromptAnswer Button(int32_t aIndex) {
    nsPromptAnswer a = Accept(true);
    a.button = aIndex;
    return a;
  }
  static nsPromptAnswer Selected(int32_t aIndex) { return Button(aIndex); }
  nsPromptAnswer& WithValue(const nsAString& aValue) { value = aValue; return *this; }
  nsPromptAnswer& WithUser(const nsAString& aUser) { value = aUser; return *this; }
  nsPromptAnswer& WithPassword(const nsAString& aPassword) { password = aPassword; return *this; }
  nsPromptAnswer& WithDomain(const nsAString& aDomain) { domain = aDomain; return *this; }
  nsPromptAnswer& WithCheck(bool aCheck) { check = aCheck; return *this; }

 private:
  static nsPromptAnswer Accept(bool aAccept) {
    nsPromptAnswer a;
    a.accept = aAccept;
    return a;
  }
};

struct nsPromptRecord {
  // "alert", "alertCheck", "confirm", "confirmCheck", "confirmEx", "prompt",
  // "promptPassword", "promptUsernameAndPassword", "select" (nsIPrompt and
  // the prompt service); "promptAuth" (nsIAuthInformation); "authPrompt",
  // "authPromptPassword", "authPromptUsernameAndPassword" (nsIAuthPrompt).
  nsCString kind;
  nsString title;
  nsString text;
  nsString realm;            // nsIAuthPrompt realm, or the auth information's realm
  uint32_t flags = 0;        // ConfirmEx button flags; auth information flags
  uint32_t saveMode = 0;     // nsIAuthPrompt save mode
  bool hasCheck = false;
  nsString checkMessage;
  bool checkValue = false;   // the check box state handed in
  nsString defaultValue;     // default text or pre-filled user name; never a password
  std::vector<nsString> choices;  // Select's list; ConfirmEx's button titles
  bool hasParent = false;
};

class nsHeadlessPrompter {
 public:
  static nsHeadlessPrompter* Get();

  void PushAnswer(const nsPromptAnswer& aAnswer);
  std::vector<nsPromptRecord> TakeLog();
  size_t PendingAnswers();
  // The answer every dialog of aKind ("confirmEx", "select" ...) gets
  // while the script is empty; a driver answers all alike with it.
  void SetStandingAnswer(const char* aKind, const nsPromptAnswer& aAnswer);
  // Drops the script, the standing answers and the record.
  void Reset();

  // For the stand-ins: records the dialog and takes its answer (a cancel
  // when the script is empty).
  enum class Answering : uint8_t { kRecordOnly, kTakeAnswer };
  nsPromptAnswer Show(nsPromptRecord&& aRecord, Answering aAnswering);

 private:
  std::mutex mLock;  // Protects mScript, mLog and mStanding.
  std::vector<nsPromptAnswer> mScript;
  std::vector<nsPromptRecord> mLog;
  std::vector<std::pair<nsCString, nsPromptAnswer>> mStanding;
};
