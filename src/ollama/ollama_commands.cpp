/*
 * Binds the local model server's commands to the dispatcher. Each handler reads its arguments and
 * hands over to the streams, the model requests or the chat pruning, and an address that does not
 * pass ends a chat or show command before any request. A chat answers at once with its stream id,
 * which ollama_cancel takes later, while the lines arrive through the channel.
 */
#include "ollama/ollama_commands.hpp"

#include "ollama/local_chats.hpp"
#include "ollama/ollama_api.hpp"
#include "ollama/ollama_streams.hpp"
#include "ollama/ollama_url.hpp"

namespace velto {

void register_ollama_commands(Dispatcher& d) {
  d.add("ollama_chat", false, [](ArgReader& a) -> Answer {
    auto base_url = a.opt_text("baseUrl");
    json body = a.value("body");
    ChannelPtr channel = a.channel("onEvent");
    auto base = normalize_ollama_url(base_url);
    if (!base) return answer_error(base);
    return answer_number(ollama_streams().start(*base, std::move(body), std::move(channel)));
  });

  d.add("ollama_cancel", false, [](ArgReader& a) -> Answer {
    ollama_streams().cancel(a.u32("id"));
    return answer_null();
  });

  d.add("ollama_status", true, [](ArgReader& a) -> Answer {
    auto base_url = a.opt_text("baseUrl");
    // The address goes in as given, because a refused one is reported inside the status record and
    // not as a command error.
    return answer_record(to_json(ollama_status(default_http_client(), base_url)));
  });

  d.add("ollama_show", true, [](ArgReader& a) -> Answer {
    auto base_url = a.opt_text("baseUrl");
    std::string model = a.text("model");
    auto base = normalize_ollama_url(base_url);
    if (!base) return answer_error(base);
    auto info = fetch_ollama_model_info(default_http_client(), *base, model);
    if (!info) return answer_error(info);
    return answer_record(to_json(*info));
  });

  d.add("local_chats_prune", false, [](ArgReader& a) -> Answer {
    AppHost& host = a.host();
    std::vector<std::string> keep = a.text_list("keep");
    auto folder = host.data_folder();
    if (!folder) return answer_error(folder);
    return answer_number(local_chats_prune(*folder, keep));
  });

  d.add_shutdown([] { ollama_streams().cancel_all(); });
}

}  // namespace velto
