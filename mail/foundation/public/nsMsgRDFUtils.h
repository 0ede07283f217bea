// RDF node helpers of the mail datasources (folders, accounts, address
// books): literal, integer and blob nodes from the RDF service, and the
// test whether a datasource's own answer is a given literal.
#pragma once

#include "nsCOMPtr.h"
#include "nsIRDFDataSource.h"
#include "nsIRDFService.h"

// A null string is the empty literal. Without a service: NS_ERROR_NULL_POINTER.
nsresult CreateLiteralNode(nsIRDFService* aService, const PRUnichar* aValue, nsIRDFNode** aNode);
nsresult CreateIntNode(nsIRDFService* aService, int32_t aValue, nsIRDFNode** aNode);
nsresult CreateBlobNode(nsIRDFService* aService, const uint8_t* aValue, uint32_t aLength, nsIRDFNode** aNode);

// True only when the datasource's target of (source, property) and aTarget
// are the same literal object; NS_ERROR_NO_INTERFACE when that target
// cannot be had.
nsresult GetTargetHasAssertion(nsIRDFDataSource* aDataSource, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                               nsIRDFNode* aTarget, PRBool* aHasAssertion);
