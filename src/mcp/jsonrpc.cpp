/*
 * Turns an input line into a request and builds the answer objects, each carrying the request's
 * `id` back unchanged.
 */
#include "mcp/jsonrpc.hpp"

namespace velto {

std::optional<RpcRequest> parse_request_line(std::string_view line) {
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto id = parsed->find("id");
  // Only the presence of the key counts, so an `id` of null is accepted.
  if (id == parsed->end()) return std::nullopt;
  RpcRequest r;
  r.id = *id;
  auto m = parsed->find("method");
  if (m != parsed->end() && m->is_string()) r.method = m->get<std::string>();
  // Moved last, because `id` and `m` are iterators into this object.
  r.message = std::move(*parsed);
  return r;
}

json rpc_result(const json& id, json result) {
  json a = json::object();
  a["id"] = id;
  a["jsonrpc"] = "2.0";
  a["result"] = std::move(result);
  return a;
}

json rpc_method_not_found(const json& id, const std::string& method) {
  json a = json::object();
  a["error"] = json{{"code", -32601}, {"message", "método desconocido: " + method}};
  a["id"] = id;
  a["jsonrpc"] = "2.0";
  return a;
}

// A failed tool call is still a JSON-RPC result, not an `error` object; only `isError` tells them
// apart.
json tool_call_answer(const json& id, std::string text, bool is_error) {
  json item = json::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  json result = json::object();
  result["content"] = json::array({std::move(item)});
  result["isError"] = is_error;
  return rpc_result(id, std::move(result));
}

}  // namespace velto
