#pragma once
// The JSON-RPC request lines and answer objects that both tool servers speak.
#include <optional>
#include <string>
#include <string_view>

#include "core/json_util.hpp"

namespace velto {

// One request worth answering: a JSON object with an `id`.
struct RpcRequest {
  json message;        // the whole object
  json id;             // its `id`, any JSON value
  std::string method;  // `method` when it is a string, else empty
};

// Parses one input line; nullopt for lines to ignore (not JSON, not an
// object, or no `id`: notifications, batches, empty lines).
std::optional<RpcRequest> parse_request_line(std::string_view line);

// {"id":..,"jsonrpc":"2.0","result":..}
json rpc_result(const json& id, json result);
// {"error":{"code":-32601,"message":"método desconocido: {}"},"id":..,"jsonrpc":"2.0"}
json rpc_method_not_found(const json& id, const std::string& method);
// The tools/call answer: {"content":[{"text":..,"type":"text"}],"isError":..} under `result`.
json tool_call_answer(const json& id, std::string text, bool is_error);

}  // namespace velto
