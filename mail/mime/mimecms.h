// MimeEncryptedCMS: the engine of application/pkcs7-mime, enveloped or
// opaque-signed data, decoded by the platform's CMS decoder.
#pragma once
#include "mimecryp.h"

struct MimeEncryptedCMSClass {
  MimeEncryptedClass encrypted;
};

struct MimeEncryptedCMS {
  MimeEncrypted encrypted;
};

extern MimeEncryptedCMSClass mimeEncryptedCMSClass;
