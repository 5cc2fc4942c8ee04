#pragma once
// Requests to the local model server: model details, server status, and the
// text of a failed request.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_util.hpp"
#include "core/result.hpp"
#include "ollama/http_client.hpp"

namespace velto {

// Time limits and bounds of the requests.
struct OllamaLimits {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds chat_read{300000};   // each read of a chat stream
  std::chrono::milliseconds show_total{15000};
  std::chrono::milliseconds status_total{8000};  // each of the version and model-list requests
  std::size_t max_line = 16u << 20;              // longest chat response line
};

// One installed model, as /api/tags lists it.
struct OllamaModel {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> parameter_size;
  std::optional<std::string> family;
};

// Whether the server answers, its version and models.
struct OllamaStatus {
  bool reachable = false;
  std::optional<std::string> version;
  std::vector<OllamaModel> models;
  std::optional<std::string> detail;  // why the version request failed
  std::optional<std::string> error;   // why the base address was refused
};

// What a model can do.
struct OllamaModelInfo {
  std::vector<std::string> capabilities;
  std::optional<std::uint64_t> context_length;
};

ojson to_json(const OllamaModel& m);
ojson to_json(const OllamaStatus& s);
ojson to_json(const OllamaModelInfo& i);

// "Ollama respondió {status}: {detail}" for an error answer, else the client's text.
std::string ollama_error_text(const HttpFailure& failure);

// GET `url` (whole-request limit `limits.status_total`) and parse the body as JSON.
Result<json> get_json(HttpClient& http, const std::string& url, const OllamaLimits& limits = {});

std::optional<OllamaModel> parse_ollama_model(const json& entry);

// The first member of `model_info`, in key order, whose key ends with
// ".context_length", when it holds a non-negative integer.
std::optional<std::uint64_t> context_length_of(const json& model_info);

Result<OllamaModelInfo> fetch_ollama_model_info(HttpClient& http, const std::string& base, const std::string& model,
                                                const OllamaLimits& limits = {});
OllamaStatus fetch_ollama_status(HttpClient& http, const std::string& base, const OllamaLimits& limits = {});

// The whole status command: an address that does not pass is reported in "error".
OllamaStatus ollama_status(HttpClient& http, const std::optional<std::string>& base_url,
                           const OllamaLimits& limits = {});

}  // namespace velto
