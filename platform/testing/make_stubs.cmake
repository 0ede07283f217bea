# Writes OUT: the pure methods of the interface whose body follows
# NS_DECLARE_STATIC_IID_ACCESSOR(IID) in HEADER, each defined to answer
# NS_ERROR_NOT_IMPLEMENTED. Test fakes include it in a class body, so they
# follow the interface as it changes and override only what they need.
file(READ "${HEADER}" text)
string(FIND "${text}" "NS_DECLARE_STATIC_IID_ACCESSOR(${IID})" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${IID} not found in ${HEADER}")
endif()
string(SUBSTRING "${text}" ${start} -1 body)
string(FIND "${body}" "\n};" end)
string(SUBSTRING "${body}" 0 ${end} body)
string(REPLACE "NS_DECLARE_STATIC_IID_ACCESSOR(${IID})" "" body "${body}")
string(REPLACE ") = 0;" ") override { return NS_ERROR_NOT_IMPLEMENTED; }" body "${body}")
file(WRITE "${OUT}.tmp" "// Generated from ${HEADER}.\n${body}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
