// A message with a part of every kind a part load meets: leaves in
// several encodings, an attached message with attachments of its own, an
// appledouble and a part behind a line that begins with a NUL byte.
#pragma once
#include <string>

namespace {

const std::string kPartsMessage = std::string(
    "From: a@b\nSubject: t\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
    "--b\nContent-Type: text/plain\n\nbody\n"
    "--b\nContent-Type: application/pdf; name=x.pdf\nContent-Transfer-Encoding: base64\n\naGVsbG8gd29ybGQ=\n"
    "--b\nContent-Type: message/rfc822\n\n"
    "Subject: inner\nContent-Type: multipart/mixed; boundary=c\n\n"
    "--c\nContent-Type: text/plain\n\ninner body\n"
    "--c\nContent-Type: message/rfc822\n\nSubject: inner2\n\ninner2 body\n"
    "--c\nContent-Type: application/octet-stream; name=y.bin\nContent-Transfer-Encoding: base64\n\nYWJj\n"
    "--c--\n"
    "--b\nContent-Type: multipart/appledouble; boundary=d\n\n"
    "--d\nContent-Type: application/applefile\nContent-Transfer-Encoding: base64\n\nAAAA\n"
    "--d\nContent-Type: image/gif; name=z.gif\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n--d--\n"
    "--b\nContent-Type: application/octet-stream; name=nul.bin\n\n") +
    std::string("\0nul first\n", 11) +
    "second\n"
    "--b\nContent-Type: text/plain; name=t.txt\nContent-Transfer-Encoding: quoted-printable\n\nq=3Dp\nline 2\n"
    "--b--\n";

}  // namespace
