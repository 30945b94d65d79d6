/*
 * Gives the XHTML namespace for elements, and ends the process when style data is asked of one
 * keeping none.
 */
#include <frelm/element.h>

#include <cstdio>
#include <cstdlib>

namespace frelm {

Atom Element::namespace_url() const {
    static const Atom html("http://www.w3.org/1999/xhtml");  // interned once, not per call
    return html;
}

ElementData& Element::ensure_style_data() const {
    std::fprintf(stderr, "frelm: this element keeps no style data\n");
    std::abort();
}

}  // namespace frelm
