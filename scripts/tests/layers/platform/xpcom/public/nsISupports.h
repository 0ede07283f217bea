/*
 * Defines an empty nsISupports, with no virtual methods or reference counting.
 */
#pragma once
class nsISupports {};
