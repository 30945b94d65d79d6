/*
 * Turns XML bytes into a flat vector of elements through one expat parse, whose callbacks share a
 * Reader by way of the user-data pointer. A start tag appends an element and pushes its index,
 * text goes to the element on top of the stack, and an end tag pops it. Elements refer to each
 * other by index, which stays valid while the vector grows. A callback that hits a limit records
 * its reason and stops the parser, and parse_xml returns that reason in place of expat's own.
 */
#include "xml.h"

// The system library is built with DTD support; its header shows the entity
// amplification controls only when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <memory>

namespace svg_tree {

namespace {

// stack holds the indices of the open elements, innermost last, so its size is the current depth.
struct Reader {
    XML_Parser parser = nullptr;
    XmlLimits limits;
    XmlDocument doc;
    std::vector<std::size_t> stack;
    std::string error;

    // The first reason wins, since expat can still make a few callbacks after a stop. XML_FALSE
    // makes the stop final, so XML_Parse returns an error.
    void stop(std::string why) {
        if (error.empty()) error = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

// expat reports "uri<sep>local" for names in a namespace.
constexpr char NS_SEP = '\x01';

void split_name(const char* full, std::string& ns, std::string& local) {
    std::string_view s(full);
    auto at = s.find(NS_SEP);
    if (at == std::string_view::npos) {
        ns.clear();
        local = std::string(s);
    } else {
        ns = std::string(s.substr(0, at));
        local = std::string(s.substr(at + 1));
    }
}

extern "C" void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* r = static_cast<Reader*>(data);
    if (r->stack.size() >= r->limits.max_depth) return r->stop("elements nested too deeply");
    if (r->doc.elements.size() >= r->limits.max_elements) return r->stop("too many elements");
    XmlElement e;
    split_name(name, e.ns, e.name);
    for (std::size_t i = 0; attrs[i]; i += 2) {
        std::string ns, local;
        split_name(attrs[i], ns, local);
        if (ns.empty()) e.attributes.emplace_back(std::move(local), attrs[i + 1]);
        else if (ns == XLINK_NS) e.attributes.emplace_back("xlink:" + local, attrs[i + 1]);
        else if (ns == "http://www.w3.org/XML/1998/namespace") e.attributes.emplace_back("xml:" + local, attrs[i + 1]);
    }
    std::size_t index = r->doc.elements.size();
    if (!r->stack.empty()) {
        e.parent = r->stack.back();
        r->doc.elements[e.parent].children.emplace_back(index);
    } else if (index != 0) {
        return r->stop("more than one root element");
    }
    r->doc.elements.push_back(std::move(e));
    r->stack.push_back(index);
}

extern "C" void on_end(void* data, const XML_Char*) {
    auto* r = static_cast<Reader*>(data);
    // Expat can still report the end of an empty element after its start was refused, so there may
    // be nothing to pop.
    if (!r->stack.empty()) r->stack.pop_back();
}

extern "C" void on_text(void* data, const XML_Char* s, int len) {
    auto* r = static_cast<Reader*>(data);
    if (r->stack.empty()) return;
    auto& children = r->doc.elements[r->stack.back()].children;
    // Expat may split one text run over several calls, for instance at line ends and entities;
    // joining them keeps one string between child elements.
    if (!children.empty() && std::holds_alternative<std::string>(children.back()))
        std::get<std::string>(children.back()).append(s, std::size_t(len));
    else
        children.emplace_back(std::string(s, std::size_t(len)));
}

struct ParserOwner {
    XML_Parser parser;
    ~ParserOwner() { XML_ParserFree(parser); }
};

}  // namespace

std::variant<XmlDocument, std::string> parse_xml(std::span<const std::uint8_t> bytes, const XmlLimits& limits) {
    if (bytes.size() > std::size_t(INT32_MAX)) return std::string("document too large");
    ParserOwner owner{XML_ParserCreateNS(nullptr, NS_SEP)};
    if (!owner.parser) return std::string("out of memory");
    Reader reader;
    reader.parser = owner.parser;
    reader.limits = limits;
    XML_SetUserData(owner.parser, &reader);
    XML_SetElementHandler(owner.parser, on_start, on_end);
    XML_SetCharacterDataHandler(owner.parser, on_text);
    // External entities and DTDs are never loaded; internal entities are bounded by
    // expat's amplification limit, tightened here.
    XML_SetParamEntityParsing(owner.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(owner.parser, 20.0f);
    // The factor of 20 applies once 1 MiB has been processed, so a small document may expand
    // further than that.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(owner.parser, 1u << 20);
    XML_Status status = XML_Parse(owner.parser, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 1);
    // Checked before status, because a stop from a callback also fails the parse and would
    // otherwise read as a generic abort.
    if (!reader.error.empty()) return reader.error;
    if (status != XML_STATUS_OK) {
        return std::string("XML error at line ") + std::to_string(XML_GetCurrentLineNumber(owner.parser)) + ": " +
               XML_ErrorString(XML_GetErrorCode(owner.parser));
    }
    if (reader.doc.elements.empty()) return std::string("no root element");
    return std::move(reader.doc);
}

}  // namespace svg_tree
