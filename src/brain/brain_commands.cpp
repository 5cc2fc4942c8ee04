#include "brain/brain_commands.hpp"

namespace velto {
void register_brain_commands(Dispatcher&) {}
}  // namespace velto
