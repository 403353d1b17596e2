/*
 * Translates public Engine to EngineKind (anything but Reference is Fast) and RunErrorKind to a
 * public status.
 */
#include "interface/public_types.hpp"

namespace creditsim {

EngineKind ToEngineKind(Engine engine) {
  return engine == Engine::Reference ? EngineKind::Reference : EngineKind::Fast;
}

int PublicStatus(RunErrorKind kind) {
  return kind == RunErrorKind::BadOption ? CREDITSIM_ERROR_OPTION : CREDITSIM_ERROR_INTERNAL;
}

}  // namespace creditsim
