#include <frelm/element.h>

namespace frelm {

Atom Element::namespace_url() const { return Atom("http://www.w3.org/1999/xhtml"); }

}  // namespace frelm
