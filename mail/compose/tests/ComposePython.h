// Reading generated headers back with Python's email package
// (policy.default): what it decodes and the defects it finds.
#pragma once
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace composetest {

// Runs aScript with /usr/bin/python3 over the file aPath (its first
// argument) and returns what it printed; the script file and aPath are
// removed.
inline std::string RunPythonOver(const std::string& aPath, const std::string& aScript) {
  std::string script = aPath + ".py";
  {
    std::ofstream f(script);
    f << aScript;
  }
  std::string cmd = "/usr/bin/python3 '" + script + "' '" + aPath + "' 2>&1";
  std::string text;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
  }
  std::remove(script.c_str());
  std::remove(aPath.c_str());
  return text;
}

// Writes aMessage to aPath, parses it and returns "name" -> decoded value
// for the asked headers, plus "filename", "param-name" and "defects"
// (count of defects over the message and its headers). Empty map when
// python cannot run.
inline std::map<std::string, std::string> ParseWithPython(const std::string& aPath, const std::string& aMessage) {
  std::map<std::string, std::string> out;
  {
    std::ofstream f(aPath, std::ios::binary);
    f << aMessage;
  }
  static const char kScript[] = R"PY(
import sys, email
from email import policy
raw = open(sys.argv[1], 'rb').read()
m = email.message_from_bytes(raw, policy=policy.default)
defects = len(m.defects)
for k in ('Subject', 'From', 'To', 'CC', 'Bcc', 'X-Lone', 'Newsgroups', 'Content-Type', 'Content-Disposition'):
    v = m.get(k)
    if v is not None:
        defects += len(getattr(v, 'defects', ()))
        print(k + '\t' + str(v).replace('\n', '\\n'))
fn = m.get_filename()
if fn is not None:
    print('filename\t' + fn)
pn = m.get_param('name')
if pn is not None:
    print('param-name\t' + email.utils.collapse_rfc2231_value(pn))
print('defects\t' + str(defects))
)PY";
  std::string text = RunPythonOver(aPath, kScript);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
    else if (!line.empty()) out["error"] += line + "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace composetest
