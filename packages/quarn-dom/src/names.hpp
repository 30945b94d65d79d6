// Interned names the document compares against.
#pragma once

#include <frelm/atom.h>

namespace quarn_dom {

// Each atom is built from its literal when a Names object is constructed, so later comparisons
// need no string for these words.
struct Names {
    // class_ and for_ end in an underscore because the bare words are C++ keywords; the atoms hold
    // "class" and "for".
    frelm::Atom a{"a"}, area{"area"}, body{"body"}, button{"button"}, canvas{"canvas"}, checked{"checked"},
        class_{"class"}, command{"command"}, commandfor{"commandfor"}, disabled{"disabled"}, fieldset{"fieldset"},
        file{"file"}, for_{"for"}, form{"form"}, frame{"frame"}, head{"head"}, href{"href"}, html{"html"}, id{"id"},
        iframe{"iframe"}, img{"img"}, input{"input"}, label{"label"}, link{"link"}, name{"name"}, object{"object"},
        output{"output"}, rel{"rel"}, select{"select"}, src{"src"}, style{"style"}, tabindex{"tabindex"},
        textarea{"textarea"}, title{"title"}, type{"type"}, value{"value"}, svg{"svg"}, stylesheet{"stylesheet"};
};

const Names& names();

}  // namespace quarn_dom
