// Helpers shared by the tests of every folder.
#pragma once

// The scratch profile directory the test main created.
const char* TW_TestProfileDir();
