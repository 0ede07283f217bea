/*
 * Keeps the one script, the standing answers and the log behind the headless dialogs. Tests queue
 * answers with PushAnswer, code under test reaches Show, and TakeLog hands over what was shown.
 * The three lists are shared by the whole process, so a test should call Reset to avoid inheriting
 * leftovers; mLock guards each access.
 */
#include "nsHeadlessPrompter.h"

#include "nsLog.h"

TW_LAZY_LOG_MODULE(PromptLog, "HeadlessPrompt")

nsHeadlessPrompter* nsHeadlessPrompter::Get() {
  static nsHeadlessPrompter sPrompter;
  return &sPrompter;
}

void nsHeadlessPrompter::PushAnswer(const nsPromptAnswer& aAnswer) {
  std::lock_guard<std::mutex> guard(mLock);
  mScript.push_back(aAnswer);
}

// Swapping empties the log, so each record is handed out once.
std::vector<nsPromptRecord> nsHeadlessPrompter::TakeLog() {
  std::lock_guard<std::mutex> guard(mLock);
  std::vector<nsPromptRecord> log;
  log.swap(mLog);
  return log;
}

size_t nsHeadlessPrompter::PendingAnswers() {
  std::lock_guard<std::mutex> guard(mLock);
  return mScript.size();
}

void nsHeadlessPrompter::Reset() {
  std::lock_guard<std::mutex> guard(mLock);
  mScript.clear();
  mLog.clear();
  mStanding.clear();
}

void nsHeadlessPrompter::SetStandingAnswer(const char* aKind, const nsPromptAnswer& aAnswer) {
  std::lock_guard<std::mutex> guard(mLock);
  // Replaces in place, keeping at most one entry per kind.
  for (auto& [kind, standing] : mStanding)
    if (kind == aKind) {
      standing = aAnswer;
      return;
    }
  mStanding.emplace_back(nsCString(aKind), aAnswer);
}

nsPromptAnswer nsHeadlessPrompter::Show(nsPromptRecord&& aRecord, Answering aAnswering) {
  // Titles and texts only: the record has no passwords to leak.
  PR_LOG(PromptLog(), PR_LOG_DEBUG,
         ("%s title=\"%s\" text=\"%s\"", aRecord.kind.get(),
          EscapeForLog(NS_ConvertUTF16toUTF8(aRecord.title)).get(),
          EscapeForLog(NS_ConvertUTF16toUTF8(aRecord.text)).get()));
  std::lock_guard<std::mutex> guard(mLock);
  nsPromptAnswer answer = nsPromptAnswer::Cancel();
  // Queued answers go first, oldest first, whatever the kind; standing ones count only once the
  // script is empty. Otherwise the answer stays Cancel().
  if (aAnswering == Answering::kTakeAnswer && !mScript.empty()) {
    answer = mScript.front();
    mScript.erase(mScript.begin());
  } else if (aAnswering == Answering::kTakeAnswer) {
    for (const auto& [kind, standing] : mStanding)
      if (kind == aRecord.kind) answer = standing;
  }
  // Moved last, because the lookup above still reads the kind.
  mLog.push_back(std::move(aRecord));
  return answer;
}
