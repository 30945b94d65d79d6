/*
 * Turns parsed names and component values into the declarations of a block, and reads and edits
 * them by property name. The sheet-style path (parse_declaration_block) and the single-property
 * path (set_property) both go through add_declaration, which checks the value and splits
 * shorthands into longhands. It hands each result to put, which works out the cached fields and
 * keeps at most one declaration per longhand or custom name. Lookups and removals rely on that
 * uniqueness.
 */
#include "declarations.h"

#include <algorithm>

namespace frelm {

using syntax::ComponentList;
using syntax::TokenType;

// Gives a keyword only when it is the sole component apart from whitespace: " inherit " gives 2,
// while "inherit inherit" stops at the second component and gives 0. revert-layer shares 4 with
// revert.
int global_keyword(const ComponentList& value) {
    const syntax::ComponentValue* only = nullptr;
    for (const auto& v : value) {
        if (v.is(TokenType::Whitespace)) continue;
        if (only) return 0;
        only = &v;
    }
    if (!only || !only->is(TokenType::Ident)) return 0;
    if (only->is_ident("initial")) return 1;
    if (only->is_ident("inherit")) return 2;
    if (only->is_ident("unset")) return 3;
    if (only->is_ident("revert") || only->is_ident("revert-layer")) return 4;
    return 0;
}

namespace {

// Stores `d` under the rule that an important declaration is not displaced by a normal one.
// Otherwise the old one is erased and the new one goes to the end, so color, width, color leaves
// width, color.
void put(DeclarationBlock::Impl& block, Declaration d) {
    d.global = global_keyword(d.value);
    if (d.id == props::INVALID && !d.has_var && d.global == 0) {
        d.custom_tokens = std::make_shared<const syntax::ComponentList>(d.value);
        d.custom_text = syntax::serialize(*d.custom_tokens);
    }
    // Needs d.global, set above: a global keyword takes its result from outside the declaration's
    // own text.
    d.context_free = d.id != props::INVALID && !d.has_var && d.global == 0 && props::context_free(d.id, d.value);
    auto same = [&](const Declaration& o) {
        return d.id == props::INVALID ? o.custom_name == d.custom_name : o.id == d.id;
    };
    auto it = std::find_if(block.decls.begin(), block.decls.end(), same);
    if (it != block.decls.end()) {
        if (it->important && !d.important) return;
        block.decls.erase(it);
    }
    block.decls.push_back(std::move(d));
}

}  // namespace

// Custom properties are taken first and without validation, so an empty value is accepted for them
// but refused for other names.
bool add_declaration(DeclarationBlock::Impl& block, const std::string& name, ComponentList value, bool important) {
    if (name.size() >= 2 && name[0] == '-' && name[1] == '-') {
        Declaration d;
        d.custom_name = name;
        d.value = std::move(value);
        d.important = important;
        d.has_var = props::contains_var(d.value);
        put(block, std::move(d));
        return true;
    }
    if (value.empty()) return false;
    bool global = global_keyword(value) != 0;
    bool var = props::contains_var(value);
    props::PropertyId id = props::find_longhand(name);
    if (id != props::INVALID) {
        // Global keywords and var() values skip validation: the former suit every longhand, and
        // the latter can be judged only after substitution.
        if (!global && !var && !props::validate(id, value)) return false;
        Declaration d;
        d.id = id;
        d.value = std::move(value);
        d.important = important;
        d.has_var = var;
        put(block, std::move(d));
        return true;
    }
    int sh = props::find_shorthand(name);
    if (sh < 0) return false;
    const props::Shorthand& s = props::shorthands()[std::size_t(sh)];
    std::vector<ComponentList> parts;
    if (global || var) {
        // Such a value cannot be split yet, so each longhand receives the whole of it; a shorthand
        // of four longhands gives four copies.
        parts.assign(s.longhands.size(), value);
    } else if (!s.expand(value, parts) || parts.size() != s.longhands.size()) {
        return false;
    }
    for (std::size_t k = 0; k < s.longhands.size(); ++k) {
        Declaration d;
        d.id = s.longhands[k];
        d.value = std::move(parts[k]);
        d.important = important;
        d.has_var = var && !global;
        // Tells substitution which shorthand to expand once var() is resolved; -1 means `value`
        // already belongs to this longhand.
        d.shorthand = d.has_var ? sh : -1;
        put(block, std::move(d));
    }
    return true;
}

std::shared_ptr<DeclarationBlock> parse_declaration_block(const ComponentList& body, std::string_view base_url) {
    auto block = std::make_shared<DeclarationBlock>();
    block->impl().base_url = std::string(base_url);
    // The result is ignored, so a refused declaration is dropped and the rest of the list still
    // counts.
    for (auto& raw : syntax::parse_declaration_list(body))
        add_declaration(block->impl(), raw.name, std::move(raw.value), raw.important);
    return block;
}

// ---- DeclarationBlock ---------------------------------------------------------------------

DeclarationBlock::DeclarationBlock() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as destroying its owning pointer requires.
DeclarationBlock::~DeclarationBlock() = default;
// Copies the Impl itself, so later edits to one block do not show in the other.
DeclarationBlock::DeclarationBlock(const DeclarationBlock& o) : impl_(std::make_unique<Impl>(*o.impl_)) {}

std::shared_ptr<DeclarationBlock> DeclarationBlock::parse_style_attribute(std::string_view text,
                                                                          std::string_view base_url) {
    return parse_declaration_block(syntax::parse_component_values(text), base_url);
}

std::shared_ptr<DeclarationBlock> DeclarationBlock::parse_single(std::string_view property, std::string_view value) {
    auto block = std::make_shared<DeclarationBlock>();
    if (!block->set_property(property, value)) return nullptr;
    return block;
}

bool DeclarationBlock::set_property(std::string_view property, std::string_view value, bool important) {
    auto list = syntax::trim(syntax::parse_component_values(value));
    // Works on a copy, so a refused value leaves the block as it was.
    Impl trial = *impl_;
    if (!add_declaration(trial, std::string(property), std::move(list), important)) return false;
    *impl_ = std::move(trial);
    return true;
}

// A shorthand name removes all its longhands; an unknown name leaves `ids` empty, so nothing goes
// and the result is false.
bool DeclarationBlock::remove_property(std::string_view property) {
    std::vector<props::PropertyId> ids;
    std::string name(property);
    if (name.size() >= 2 && name[0] == '-' && name[1] == '-') {
        auto before = impl_->decls.size();
        std::erase_if(impl_->decls, [&](const Declaration& d) { return d.id == props::INVALID && d.custom_name == name; });
        return impl_->decls.size() != before;
    }
    if (auto id = props::find_longhand(name); id != props::INVALID) {
        ids.push_back(id);
    } else if (int sh = props::find_shorthand(name); sh >= 0) {
        ids = props::shorthands()[std::size_t(sh)].longhands;
    }
    auto before = impl_->decls.size();
    std::erase_if(impl_->decls, [&](const Declaration& d) {
        return d.id != props::INVALID && std::find(ids.begin(), ids.end(), d.id) != ids.end();
    });
    return impl_->decls.size() != before;
}

std::vector<std::string> DeclarationBlock::property_names() const {
    std::vector<std::string> out;
    for (const auto& d : impl_->decls)
        out.push_back(d.id == props::INVALID ? d.custom_name : props::longhands()[d.id].name);
    return out;
}

namespace {
// The first match is the only one, since put keeps names unique.
const Declaration* find(const DeclarationBlock::Impl& impl, std::string_view property) {
    std::string name(property);
    bool custom = name.size() >= 2 && name[0] == '-' && name[1] == '-';
    props::PropertyId id = custom ? props::INVALID : props::find_longhand(name);
    if (!custom && id == props::INVALID) return nullptr;
    for (const auto& d : impl.decls)
        if (custom ? (d.id == props::INVALID && d.custom_name == name) : d.id == id) return &d;
    return nullptr;
}
}  // namespace

std::string DeclarationBlock::property_value(std::string_view property) const {
    const Declaration* d = find(*impl_, property);
    return d ? syntax::serialize(d->value) : std::string();
}

bool DeclarationBlock::is_important(std::string_view property) const {
    const Declaration* d = find(*impl_, property);
    return d && d->important;
}

std::size_t DeclarationBlock::size() const { return impl_->decls.size(); }

}  // namespace frelm
