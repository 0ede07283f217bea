/*
 * Declares the reference-counted MIME type check; its private destructor leaves deletion to
 * Release.
 */
#pragma once
#include "imgILoader.h"

class imgLoader final : public imgILoader {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SupportImageWithMimeType(const char* aMimeType, PRBool* aResult) override;

 private:
  ~imgLoader() = default;
};
