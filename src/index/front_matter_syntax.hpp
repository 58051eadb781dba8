#pragma once
// A pass of the YAML 1.2 grammar over a front matter before the general parser reads it. The
// parser (yaml-cpp) takes some texts YAML refuses and refuses some YAML reads; this pass holds the
// text to the rules the parser does not enforce, and hands it on in a shape the parser reads as
// YAML does.
#include <optional>
#include <string>
#include <string_view>

namespace korvel::front_matter {

// Nothing when the text breaks one of these rules of YAML 1.2:
// - no control character stands in the text but the tab and the line feed;
// - a comment is separated from what comes before it by white space;
// - a block mapping holds only keys at its indentation (a line there is a key, or a "-" entry of
//   the value of the key before), and node properties on a line of their own are indented like
//   their node;
// - only spaces indent: a node after a tab at the start of its line lies inside the block
//   around it and is no key or "-" entry;
// - a tag's handle is "!" or "!!" (a named one would need a directive);
// - lines that continue a quoted scalar or a flow collection are indented past the block they
//   are in, and hold no document marker;
// - a quoted scalar is closed, and a double-quoted one holds only YAML's escapes, none of them
//   a surrogate;
// - a flow collection is closed, has no empty entry (a leading or a doubled ","), no "-" alone,
//   and a pair in a flow sequence keeps its key on one line;
// - a block scalar's header is its indicators alone, and its leading empty lines are not
//   indented past its first line of text;
// - a directive is followed by a "---" line, which a front matter cannot hold.
// Otherwise the same YAML with each flow collection written on one line, its scalars quoted
// unless they are numbers, booleans or null, with lines of white space emptied, comment lines
// without their indentation, and the few forms the parser misreads written in ones it reads.
std::optional<std::string> conform_to_yaml(std::string_view yaml);

}  // namespace korvel::front_matter
