// Element objects of the editor's document, one class per kind.
#pragma once
#include "nsEditorDocument.h"

enum class nsEditorElementKind { eOther, eBody, eImage, eLink, eAnchor };

// The kind an element would have as an embedded object, from its tag.
nsEditorElementKind EditorElementKind(const nsString& aTag);

// A new element object for aNode, of the class for its kind, not yet
// referenced.
nsIDOMElement* NS_NewEditorElement(nsEditorDocument* aDocument, nsEditorNode* aNode);

// True when aName can stand as an attribute name in well-formed output.
bool IsUsableAttributeName(const nsString& aName);
