/*
 * Asks an Ollama server for its version, its models and the details of one model, and turns the
 * answers into plain structs and then into JSON for the interface. Requests go through fetch_body;
 * a transport failure, an error status and unreadable JSON all come back as one error text. Single
 * fields are read leniently: a missing or mistyped one becomes empty, null or zero, and the rest
 * of the answer is still used.
 */
#include "ollama/ollama_api.hpp"

#include "core/text.hpp"
#include "ollama/ollama_url.hpp"

namespace velto {

namespace {

// Absent values are written as null, so the key is still there for the reader.
ojson text_or_null(const std::optional<std::string>& s) { return s ? ojson(*s) : ojson(nullptr); }

// Accepts integers from zero up: 7 passes, while -1, 7.0 and "7" give nothing.
std::optional<std::uint64_t> unsigned_of(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// Checks that `obj` is an object first, so callers may pass any JSON value.
std::optional<std::string> string_member(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result<json> parse_body(const std::string& body) {
  std::string error;
  auto parsed = parse_json(body, &error);
  if (!parsed) return make_error(error);
  return std::move(*parsed);
}

}  // namespace

ojson to_json(const OllamaModel& m) {
  ojson o = ojson::object();
  o["name"] = m.name;
  o["size"] = m.size;
  o["parameterSize"] = text_or_null(m.parameter_size);
  o["family"] = text_or_null(m.family);
  return o;
}

ojson to_json(const OllamaStatus& s) {
  ojson models = ojson::array();
  for (const auto& m : s.models) models.push_back(to_json(m));
  ojson o = ojson::object();
  o["reachable"] = s.reachable;
  o["version"] = text_or_null(s.version);
  o["models"] = std::move(models);
  o["detail"] = text_or_null(s.detail);
  o["error"] = text_or_null(s.error);
  return o;
}

ojson to_json(const OllamaModelInfo& i) {
  ojson o = ojson::object();
  o["capabilities"] = i.capabilities;
  o["contextLength"] = i.context_length ? ojson(*i.context_length) : ojson(nullptr);
  return o;
}

// Below 400 there was no error answer, so the client's own text is used. Otherwise the `error`
// member is preferred to the raw body: status 404 with {"error":"no model"} gives "Ollama
// respondió 404: no model".
std::string ollama_error_text(const HttpFailure& failure) {
  if (failure.status < 400) return failure.message;
  // Made valid UTF-8 first, as the text may end up in the message unparsed.
  std::string text = utf8_lossy(failure.body);
  std::string detail = text;
  if (auto parsed = parse_json(text); parsed && parsed->is_object())
    if (auto e = string_member(*parsed, "error")) detail = *e;
  return "Ollama respondió " + std::to_string(failure.status) + ": " + detail;
}

// Uses the status time limit for the whole request; fetch_ollama_model_info has its own,
// `show_total`.
Result<json> get_json(HttpClient& http, const std::string& url, const OllamaLimits& limits) {
  HttpRequest req;
  req.method = "GET";
  req.url = url;
  req.connect_timeout = limits.connect;
  req.total_timeout = limits.status_total;
  HttpFailure failure;
  auto body = fetch_body(http, req, failure);
  if (!body) return make_error(ollama_error_text(failure));
  return parse_body(*body);
}

// An entry needs a string `name` or, failing that, `model`; without either it is rejected.
std::optional<OllamaModel> parse_ollama_model(const json& entry) {
  OllamaModel m;
  if (auto name = string_member(entry, "name")) m.name = *name;
  else if (auto model = string_member(entry, "model")) m.name = *model;
  else return std::nullopt;
  // A size that is negative, fractional or not a number counts as 0 and does not reject the entry.
  if (auto it = entry.find("size"); it != entry.end()) m.size = unsigned_of(*it).value_or(0);
  if (auto it = entry.find("details"); it != entry.end()) {
    m.parameter_size = string_member(*it, "parameter_size");
    m.family = string_member(*it, "family");
  }
  return m;
}

// Finds the length under whatever prefix the key has: {"abc.context_length": 8192} gives 8192. The
// first matching key decides, so if its value is unusable the result is empty and later keys are
// not tried.
std::optional<std::uint64_t> context_length_of(const json& model_info) {
  static const std::string suffix = ".context_length";
  if (!model_info.is_object()) return std::nullopt;
  for (auto it = model_info.begin(); it != model_info.end(); ++it) {  // keys in ascending order
    const std::string& key = it.key();
    if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
      return unsigned_of(it.value());
  }
  return std::nullopt;
}

Result<OllamaModelInfo> fetch_ollama_model_info(HttpClient& http, const std::string& base, const std::string& model,
                                                const OllamaLimits& limits) {
  HttpRequest req;
  req.method = "POST";
  req.url = base + "/api/show";
  // Built as JSON, so quotes or backslashes in the model name are escaped.
  req.json_body = dump(json{{"model", model}});
  req.connect_timeout = limits.connect;
  req.total_timeout = limits.show_total;
  HttpFailure failure;
  auto body = fetch_body(http, req, failure);
  if (!body) return make_error(ollama_error_text(failure));
  auto parsed = parse_body(*body);
  if (!parsed) return make_error(parsed.error());
  const json& j = *parsed;
  OllamaModelInfo info;
  // Valid JSON that is not an object gives an empty info, not an error.
  if (j.is_object()) {
    if (auto it = j.find("capabilities"); it != j.end() && it->is_array())
      for (const auto& c : *it)
        if (c.is_string()) info.capabilities.push_back(c.get<std::string>());
    if (auto it = j.find("model_info"); it != j.end()) info.context_length = context_length_of(*it);
  }
  return info;
}

OllamaStatus fetch_ollama_status(HttpClient& http, const std::string& base, const OllamaLimits& limits) {
  OllamaStatus s;
  auto version = get_json(http, base + "/api/version", limits);
  // The version request decides whether the server counts as reachable. When it fails, the reason
  // goes into `detail` and the models are not asked for.
  if (!version) {
    s.detail = version.error();
    return s;
  }
  s.reachable = true;
  s.version = string_member(*version, "version");
  auto tags = get_json(http, base + "/api/tags", limits);
  // If the list cannot be fetched or has another shape, `models` stays empty and the server still
  // counts as reachable.
  if (tags && tags->is_object())
    if (auto it = tags->find("models"); it != tags->end() && it->is_array())
      for (const auto& entry : *it)
        if (auto m = parse_ollama_model(entry)) s.models.push_back(std::move(*m));
  return s;
}

// An address that cannot be normalized is reported in `error`, before any request is made; a
// server that does not answer properly is reported in `detail`.
OllamaStatus ollama_status(HttpClient& http, const std::optional<std::string>& base_url, const OllamaLimits& limits) {
  auto base = normalize_ollama_url(base_url);
  if (!base) {
    OllamaStatus s;
    s.error = base.error();
    return s;
  }
  return fetch_ollama_status(http, *base, limits);
}

}  // namespace velto
