/*
 * Exposes the embedded style sheet bytes as a string view over static storage, without copying
 * them.
 */
#include <frelm/user_agent.h>

#include <cstddef>

extern const unsigned char frelm_user_agent_css[];
extern const std::size_t frelm_user_agent_css_size;

namespace frelm {

std::string_view user_agent_stylesheet() {
    return std::string_view(reinterpret_cast<const char*>(frelm_user_agent_css), frelm_user_agent_css_size);
}

}  // namespace frelm
