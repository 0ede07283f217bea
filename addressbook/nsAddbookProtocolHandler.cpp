/*
 * Turns addbook URLs into channels. NewURI wraps the spec in an nsAddbookUrl, which keeps a simple
 * URI inside and derives an action from the path; NewChannel later asks for that action and picks
 * the body. A print action looks up the directory named in the path, loads it into an address-book
 * view sorted by generated name and gives its cards as XML text. An add action gives an empty body
 * with a vCard content type. Other actions, and prints that fail, give a short message.
 */
#include "nsAddbookProtocolHandler.h"

#include "nsAbRootBooks.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbView.h"
#include "nsITreeView.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIChannel.h"
#include "nsIPipe.h"
#include "nsIRDFService.h"
#include "nsIStringBundle.h"
#include "nsIStringStream.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

// NewChannel queries for nsIAddbookUrl to tell these URLs from other nsIURI objects, so that
// interface has to stay in the list.
NS_IMPL_ISUPPORTS2(nsAddbookUrl, nsIURI, nsIAddbookUrl)
NS_IMPL_ISUPPORTS1(nsAddbookProtocolHandler, nsIProtocolHandler)

nsAddbookUrl::nsAddbookUrl() { mInner = do_CreateInstance(NS_SIMPLEURI_CONTRACTID); }

// Both statements return, so a forwarding method ends inside the macro. The null test covers a
// constructor whose do_CreateInstance gave nothing.
#define TW_FORWARD(_call) \
  if (!mInner) return NS_ERROR_NOT_INITIALIZED; \
  return mInner->_call;

NS_IMETHODIMP nsAddbookUrl::GetSpec(nsACString& a) { TW_FORWARD(GetSpec(a)) }
// Not a plain forward: the action depends on the spec, so it is read again after the inner URI
// takes the new one. ReadAction uses mInner without a test, hence the check here.
NS_IMETHODIMP nsAddbookUrl::SetSpec(const nsACString& a) {
  if (!mInner) return NS_ERROR_NOT_INITIALIZED;
  mInner->SetSpec(a);
  return ReadAction();
}
NS_IMETHODIMP nsAddbookUrl::GetPrePath(nsACString& a) { TW_FORWARD(GetPrePath(a)) }
NS_IMETHODIMP nsAddbookUrl::GetScheme(nsACString& a) { TW_FORWARD(GetScheme(a)) }
NS_IMETHODIMP nsAddbookUrl::SetScheme(const nsACString& a) { TW_FORWARD(SetScheme(a)) }
NS_IMETHODIMP nsAddbookUrl::GetUserPass(nsACString& a) { TW_FORWARD(GetUserPass(a)) }
NS_IMETHODIMP nsAddbookUrl::SetUserPass(const nsACString& a) { TW_FORWARD(SetUserPass(a)) }
NS_IMETHODIMP nsAddbookUrl::GetUsername(nsACString& a) { TW_FORWARD(GetUsername(a)) }
NS_IMETHODIMP nsAddbookUrl::SetUsername(const nsACString& a) { TW_FORWARD(SetUsername(a)) }
NS_IMETHODIMP nsAddbookUrl::GetPassword(nsACString& a) { TW_FORWARD(GetPassword(a)) }
NS_IMETHODIMP nsAddbookUrl::SetPassword(const nsACString& a) { TW_FORWARD(SetPassword(a)) }
NS_IMETHODIMP nsAddbookUrl::GetHostPort(nsACString& a) { TW_FORWARD(GetHostPort(a)) }
NS_IMETHODIMP nsAddbookUrl::SetHostPort(const nsACString& a) { TW_FORWARD(SetHostPort(a)) }
NS_IMETHODIMP nsAddbookUrl::GetHost(nsACString& a) { TW_FORWARD(GetHost(a)) }
NS_IMETHODIMP nsAddbookUrl::SetHost(const nsACString& a) { TW_FORWARD(SetHost(a)) }
NS_IMETHODIMP nsAddbookUrl::GetPort(int32_t* a) { TW_FORWARD(GetPort(a)) }
NS_IMETHODIMP nsAddbookUrl::SetPort(int32_t a) { TW_FORWARD(SetPort(a)) }
NS_IMETHODIMP nsAddbookUrl::GetPath(nsACString& a) { TW_FORWARD(GetPath(a)) }
NS_IMETHODIMP nsAddbookUrl::SetPath(const nsACString& a) { TW_FORWARD(SetPath(a)) }
NS_IMETHODIMP nsAddbookUrl::Equals(nsIURI* o, PRBool* r) { TW_FORWARD(Equals(o, r)) }
NS_IMETHODIMP nsAddbookUrl::SchemeIs(const char* s, PRBool* r) { TW_FORWARD(SchemeIs(s, r)) }
NS_IMETHODIMP nsAddbookUrl::Clone(nsIURI** r) { TW_FORWARD(Clone(r)) }
NS_IMETHODIMP nsAddbookUrl::Resolve(const nsACString& p, nsACString& r) { TW_FORWARD(Resolve(p, r)) }
NS_IMETHODIMP nsAddbookUrl::GetAsciiSpec(nsACString& a) { TW_FORWARD(GetAsciiSpec(a)) }
NS_IMETHODIMP nsAddbookUrl::GetAsciiHost(nsACString& a) { TW_FORWARD(GetAsciiHost(a)) }
NS_IMETHODIMP nsAddbookUrl::GetOriginCharset(nsACString& a) { TW_FORWARD(GetOriginCharset(a)) }
#undef TW_FORWARD

NS_IMETHODIMP nsAddbookUrl::GetAction(int32_t* aAction) {
  NS_ENSURE_ARG_POINTER(aAction);
  *aAction = mAction;
  return NS_OK;
}

// Looks for the marker anywhere in the path, print before add, so a path that holds both counts as
// print. For "//divo-abmdbdirectory/abook.mab?action=print" the first search succeeds and mAction
// becomes ActionPrint; without either marker it is reset to ActionUnknown rather than keeping an
// old value.
nsresult nsAddbookUrl::ReadAction() {
  nsCString path;
  nsresult rv = mInner->GetPath(path);
  if (NS_FAILED(rv)) return rv;
  if (path.Find("?action=print") >= 0)
    mAction = ActionPrint;
  else if (path.Find("?action=add") >= 0)
    mAction = ActionAdd;
  else
    mAction = ActionUnknown;
  return NS_OK;
}

NS_IMETHODIMP nsAddbookProtocolHandler::GetScheme(nsACString& aScheme) {
  aScheme.Assign("addbook");
  return NS_OK;
}

// No port of its own.
NS_IMETHODIMP nsAddbookProtocolHandler::GetDefaultPort(int32_t* aPort) {
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = -1;
  return NS_OK;
}

NS_IMETHODIMP nsAddbookProtocolHandler::GetProtocolFlags(uint32_t* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  *aFlags = URI_LOADABLE_BY_ANYONE;
  return NS_OK;
}

// The base URI and charset are not used here. SetSpec runs before the object is handed out, which
// means the action is known by the time NewChannel asks for it. The query at the end adds the
// caller's reference, and the local one is released on return.
NS_IMETHODIMP nsAddbookProtocolHandler::NewURI(const nsACString& aSpec, const char*, nsIURI*, nsIURI** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIAddbookUrl> url = do_CreateInstance(NS_ADDBOOKURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(aSpec);
  if (NS_FAILED(rv)) return rv;
  return url->QueryInterface(NS_GET_IID(nsIURI), reinterpret_cast<void**>(aResult));
}

NS_IMETHODIMP nsAddbookProtocolHandler::AllowPort(int32_t, const char*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

namespace {

// aResult is written only at the end, so on failure the caller's pointer is untouched. An empty or
// null type leaves the channel's own content type in place.
nsresult MakeChannel(nsIURI* aURI, nsIInputStream* aStream, const char* aType, nsIChannel** aResult) {
  nsresult rv;
  nsCOMPtr<nsIInputStreamChannel> isc = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = isc->SetURI(aURI);
  if (NS_FAILED(rv)) return rv;
  rv = isc->SetContentStream(aStream);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(isc, &rv);
  if (NS_FAILED(rv)) return rv;
  if (aType && *aType) channel->SetContentType(nsCString(aType));
  channel.forget(aResult);
  return NS_OK;
}

nsresult TextChannel(nsIURI* aURI, const nsString& aText, nsIChannel** aResult) {
  nsresult rv;
  nsCString utf8 = NS_ConvertUTF16toUTF8(aText);
  nsCOMPtr<nsIStringInputStream> stream = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The length is that of the UTF-8 bytes, not of the UTF-16 text: an e with an acute accent is
  // one unit in aText and two bytes here.
  rv = stream->SetData(utf8.get(), int32_t(utf8.Length()));
  if (NS_FAILED(rv)) return rv;
  return MakeChannel(aURI, stream, "text/xml", aResult);
}

// "//divo-abmdbdirectory/abook.mab?action=print" names
// "divo-abmdbdirectory://abook.mab".
nsresult PrintedDirectory(nsIAddbookUrl* aURL, nsIAbDirectory** aResult) {
  NS_ENSURE_ARG_POINTER(aURL);
  nsCString path;
  nsresult rv = aURL->GetPath(path);
  if (NS_FAILED(rv)) return rv;
  if (path.size() < 2 || (path[0] != '/' && path[1] != '/')) return NS_ERROR_UNEXPECTED;
  // With the path shown above, dropping the two slashes leaves the action at index 29 and the
  // first slash at index 19. Cutting at 29 and inserting ":/" at 19 lets the existing slash
  // complete "://" before "abook.mab".
  std::string rest = path.substr(2);
  size_t action = rest.find("?action=print");
  if (action == std::string::npos) return NS_ERROR_UNEXPECTED;
  rest.resize(action);
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return NS_ERROR_UNEXPECTED;
  rest.insert(slash, ":/");
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  AbMakeConfiguredBooks(rdf);
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(nsCString(rest.c_str()), getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  return resource->QueryInterface(NS_GET_IID(nsIAbDirectory), reinterpret_cast<void**>(aResult));
}

}  // namespace

// Appends piece by piece, so a failure part way leaves a partial document in aOutput; NewChannel
// replaces that text with its message.
nsresult nsAddbookProtocolHandler::BuildPrintDocument(nsIAbDirectory* aDirectory, nsAString& aOutput) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  aOutput.AppendLiteral(
      "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/css\" "
      "href=\"chrome://messagebody/content/addressbook/print.css\"?>\n<directory>\n");
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle("chrome://messenger/locale/addressbook/addressBook.properties",
                                     getter_AddRefs(bundle));
  // Starts null because the free below runs whether or not a title was found; without the bundle
  // or the string the document simply has no title.
  PRUnichar* title = nullptr;
  if (bundle && NS_SUCCEEDED(bundle->GetStringFromName(u"addressBook", &title)) && title) {
    aOutput.AppendLiteral("<title xmlns=\"http://www.w3.org/1999/xhtml\">");
    aOutput.Append(title);
    aOutput.AppendLiteral("</title>\n");
  }
  NS_Free(title);
  nsresult rv;
  nsCOMPtr<nsIAbView> view = do_CreateInstance(NS_ABVIEW_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The view listens to the manager once attached: detach it on every way out.
  struct Detacher {
    // A plain pointer is enough: the nsCOMPtr was declared earlier, so it is destroyed after this
    // object and still holds the view when Detach runs.
    nsIAbView* view;
    ~Detacher() { view->Detach(); }
  } detacher{view};
  nsString sortColumn;
  rv = view->Attach(aDirectory, nullptr, u"GeneratedName", u"ascending", sortColumn);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsITreeView> treeView = do_QueryInterface(view, &rv);
  if (NS_FAILED(rv)) return rv;
  int32_t rows = 0;
  treeView->GetRowCount(&rows);
  for (int32_t row = 0; row < rows; row++) {
    nsCOMPtr<nsIAbCard> card;
    rv = view->GetCardAt(row, getter_AddRefs(card));
    if (NS_FAILED(rv)) return rv;
    // A success without a card ends the rows early, and the closing tag is still written.
    if (!card) break;
    nsString data;
    rv = card->ConvertToXMLPrintData(data);
    if (NS_FAILED(rv)) return rv;
    aOutput.AppendLiteral("<separator/>");
    aOutput.Append(data);
    aOutput.AppendLiteral("<separator/>");
  }
  aOutput.AppendLiteral("</directory>\n");
  return NS_OK;
}

NS_IMETHODIMP nsAddbookProtocolHandler::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIAddbookUrl> url = do_QueryInterface(aURI, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->GetAction(&mAddbookOperation);
  if (NS_FAILED(rv)) return rv;
  if (mAddbookOperation == nsIAddbookUrl::ActionAdd) {
    nsCOMPtr<nsIPipe> pipe = do_CreateInstance(NS_PIPE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = pipe->Init(PR_FALSE, PR_FALSE, 0, 0, nullptr);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIAsyncInputStream> in;
    nsCOMPtr<nsIAsyncOutputStream> out;
    pipe->GetInputStream(getter_AddRefs(in));
    pipe->GetOutputStream(getter_AddRefs(out));
    if (!in || !out) return NS_ERROR_FAILURE;
    // Closed at once: the body is empty; the content handler reads the
    // vCard from the URL.
    out->Close();
    return MakeChannel(aURI, in, "application/x-addvcard", aResult);
  }
  nsCString spec;
  nsString text;
  if (mAddbookOperation == nsIAddbookUrl::ActionPrint) {
    nsCOMPtr<nsIAbDirectory> dir;
    rv = PrintedDirectory(url, getter_AddRefs(dir));
    if (NS_SUCCEEDED(rv)) rv = BuildPrintDocument(dir, text);
    // A failed print is not a failed channel: the error code is dropped and the reader gets a
    // message naming the URL. This branch returns an error only if the spec cannot be read.
    if (NS_FAILED(rv)) {
      rv = aURI->GetSpec(spec);
      if (NS_FAILED(rv)) return rv;
      text.AssignLiteral("failed to print. url=");
      text.Append(NS_ConvertUTF8toUTF16(spec));
    }
  } else {
    rv = aURI->GetSpec(spec);
    if (NS_FAILED(rv)) return rv;
    text.AssignLiteral("Unsupported format/operation requested for ");
    text.Append(NS_ConvertUTF8toUTF16(spec));
  }
  return TextChannel(aURI, text, aResult);
}
