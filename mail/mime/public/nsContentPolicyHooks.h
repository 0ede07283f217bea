// Hook of the test drivers: each remote URL the message display put to the
// content policies, with the decision it got.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct nsContentPolicyHooks {
  std::function<void(const std::string& aURL, bool aAccepted)> onDisplayDecision;
};
nsContentPolicyHooks& ContentPolicyHooks();
