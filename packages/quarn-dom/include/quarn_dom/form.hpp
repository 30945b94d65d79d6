// Form owners, entry lists and form submission.
#pragma once

#include <quarn_dom/document.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn_dom {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

enum class FormMethod : std::uint8_t { Get, Post, Dialog, Invalid };

/// The controls owned by `form`, in tree order, that contribute entries for this submitter.
std::vector<FormEntry> construct_entry_list(const BaseDocument& doc, NodeId form, NodeId submitter);
/// Rewrites CR LF, lone CR and lone LF as CR LF.
std::string normalize_newlines(std::string_view text);
/// The entry's value as text: text as is, UTF-8 bytes as text, anything else empty.
std::string_view entry_value_text(const FormEntry& entry);
/// (name, value) pairs with newlines normalised.
FormPairs entry_list_to_pairs(std::vector<FormEntry> entries);
/// name=value CR LF per pair, no escaping.
std::string encode_text_plain(const FormPairs& pairs);
/// application/x-www-form-urlencoded serialisation of the pairs.
std::string encode_urlencoded(const FormPairs& pairs);
/// The form's attribute, or the submitter's override when the submitter is an explicit submit button.
std::optional<std::string> submission_attribute(const BaseDocument& doc, const ElementData& form,
                                                std::string_view attribute, NodeId submitter,
                                                std::string_view override_attribute);
FormMethod parse_form_method(std::string_view text);
/// Builds the request for the form and hands it to the document's navigator.
void submit_form(BaseDocument& doc, NodeId form, NodeId submitter);
/// The request `submit_form` would send; none when the submission is abandoned.
std::optional<NavigationRequest> form_submission_request(const BaseDocument& doc, NodeId form, NodeId submitter);
/// The number of controls of the form that block implicit submission.
std::size_t count_submission_blockers(const BaseDocument& doc, NodeId form);
/// Enter in a single-line control: queues "submit" on its form and submits it.
void implicit_submit(BaseDocument& doc, NodeId control, EventCallback& events);
/// Queues "submit" with the entries on the control's form, then submits with the control as submitter.
void submit_from_control(BaseDocument& doc, NodeId control, EventCallback& events);

}  // namespace quarn_dom
