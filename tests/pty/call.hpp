#pragma once
// Calls one command through a dispatcher and waits for its answer.
#include <future>
#include <string>

#include "commands/dispatcher.hpp"

namespace velto::testing {

inline Answer call(Dispatcher& d, AppHost& host, const std::string& name, json args = json::object()) {
  std::promise<Answer> done;
  auto fut = done.get_future();
  CallPayload p;
  p.value = std::move(args);
  if (!d.dispatch(name, std::move(p), host, [&](Answer a) { done.set_value(std::move(a)); }))
    return answer_error("unknown command " + name);
  return fut.get();
}

inline json ok_json(const Answer& a) { return a.ok ? json::parse(a.json) : json("ERROR: " + a.json); }

}  // namespace velto::testing
