/*
 * Registers the terminal commands, which all go to the one PtyManager. pty_spawn answers with an
 * id that write, resize and kill take afterwards, and it hands the manager the onData channel.
 * agents_scan takes the terminals' program pids from the manager and looks for agents below them
 * in a fresh process listing.
 */
#include "pty/pty_commands.hpp"

#include "pty/agent_scan.hpp"
#include "pty/pty_manager.hpp"

namespace velto {

void register_pty_commands(Dispatcher& d) {
  d.add("pty_spawn", false, [](ArgReader& a) -> Answer {
    PtySpawnRequest r;
    r.cwd = a.opt_text("cwd");
    r.shell = a.opt_text("shell");
    r.command = a.opt_text("command");
    r.args = a.opt_text_list("args");
    r.cols = a.u16("cols");
    r.rows = a.u16("rows");
    ChannelPtr on_data = a.channel("onData");
    auto id = PtyManager::instance().spawn(a.host(), r, std::move(on_data));
    return id ? answer_number(id.value()) : answer_error(id.error());
  });
  d.add("pty_write", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    std::string data = a.text("data");
    return answer_status(PtyManager::instance().write(id, data));
  });
  d.add("pty_resize", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    std::uint16_t cols = a.u16("cols");
    std::uint16_t rows = a.u16("rows");
    return answer_status(PtyManager::instance().resize(id, cols, rows));
  });
  d.add("pty_kill", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    return answer_status(PtyManager::instance().kill(id));
  });
  d.add("agents_scan", false, [](ArgReader&) -> Answer {
    auto terminals = PtyManager::instance().terminal_pids();
    // Without terminals there is nothing to search, so the process lister is not started; the text
    // is the same as agents_json gives for an empty list.
    if (terminals.empty()) return answer_raw("[]");
    return answer_raw(agents_json(find_agents(list_processes(), terminals)));
  });
  d.add_shutdown([] { PtyManager::instance().end_all(); });
}

}  // namespace velto
