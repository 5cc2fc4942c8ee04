#pragma once
// The password a call carries (the "secret" member of its "args", as
// `ssh_connect` takes it) is taken out of the call's JSON text before the text
// is parsed, so that no parser buffer or JSON value ever holds it: the text
// keeps an empty string in its place, padded with spaces so that nothing in
// it moves, and the secret goes on in a buffer of its own (CallPayload::secret).
#include <memory>
#include <string>

#include "core/secret.hpp"

namespace velto {

// The decoded value of every string "secret" member of the top-level "args"
// object of `call_text` (the last one when there are several), each cut out
// of the text as above; null when there is none, or when the text is not
// JSON that this reading can follow (then nothing is changed).
std::shared_ptr<const Secret> take_call_secret(std::string& call_text);

}  // namespace velto
