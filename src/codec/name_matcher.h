// Finds many names at once in a stream of bytes: an Aho-Corasick automaton.
// The names make a trie; each node also knows its failure link (the node of
// the longest proper suffix of its path that is also a path in the trie) and
// its output link (the nearest node on the chain of failure links where a
// name ends). One step per byte of the text, whatever the number of names,
// reports every occurrence of every name, overlapping ones included.
//
// Memory stays a few bytes per byte of the names, and a step touches as
// little of it as it can: the nodes are numbered depth first, so that a
// node's first child is most often the next node, and a node with one child
// (most nodes, deep in the trie) keeps that child in itself; the edges of
// the others are kept in one array, sorted by byte, with a table of all 256
// bytes only at the root, where the text spends many of its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace palmdoc {

class NameMatcher {
 public:
  static constexpr std::uint32_t root = 0;
  static constexpr std::uint32_t none = UINT32_MAX;

  // Builds the automaton for `names`; name k is reported as k. Empty names
  // are never reported. Equal names are each reported.
  explicit NameMatcher(const std::vector<std::string>& names);

  bool empty() const { return lengths_.empty(); }

  // The state after `byte` in state `state` (root before the first byte).
  std::uint32_t step(std::uint32_t state, std::uint8_t byte) const {
    for (;;) {
      if (state == root) return root_next_[byte];
      const std::uint32_t next = edge(state, byte);
      if (next != none) return next;
      state = nodes_[state].fail;
    }
  }

  // Calls found(name) for each name that ends at the byte that led to
  // `state`; stops early and returns false when found returns false.
  template <class Found>
  bool outputs(std::uint32_t state, Found&& found) const {
    for (std::uint32_t node = nodes_[state].report; node != none; node = output_link_[node]) {
      for (std::uint32_t name = first_name_[node]; name != none; name = same_name_[name]) {
        if (!found(name)) return false;
      }
    }
    return true;
  }

  // Whether any name ends at the byte that led to `state`.
  bool has_output(std::uint32_t state) const { return nodes_[state].report != none; }

  std::size_t length(std::uint32_t name) const { return lengths_[name]; }

  // Nodes in use and the bytes they take, for measuring.
  std::size_t node_count() const { return nodes_.size(); }
  std::size_t memory_bytes() const;

 private:
  struct TrieNode;
  std::vector<TrieNode> build_trie(const std::vector<std::string>& names);
  void lay_out(const std::vector<TrieNode>& trie);
  void link();

  struct Node {
    std::uint32_t child = none;   // one child: that node; more: its first edge in edges_
    std::uint32_t fail = root;
    std::uint32_t report = none;  // the first node, this one or one on its failure chain, where a name ends
    std::uint16_t children = 0;
    std::uint8_t label = 0;       // the byte that leads to the only child
    std::uint8_t unused = 0;
  };
  struct Edge {
    std::uint32_t target;
    std::uint8_t label;
  };

  std::uint32_t edge(std::uint32_t node, std::uint8_t byte) const {
    const Node& n = nodes_[node];
    if (n.children == 1) return n.label == byte ? n.child : none;
    return edge_of_many(n, byte);
  }
  std::uint32_t edge_of_many(const Node& n, std::uint8_t byte) const;

  std::vector<Node> nodes_;
  std::vector<Edge> edges_;                 // of the nodes with more than one child
  std::uint32_t root_next_[256] = {};
  std::vector<std::uint32_t> first_name_;   // per node: the first name that ends there, or none
  std::vector<std::uint32_t> output_link_;  // per node: the next node on its failure chain where a name ends
  std::vector<std::uint32_t> same_name_;    // per name: the next name equal to it, or none
  std::vector<std::uint32_t> lengths_;
};

}  // namespace palmdoc
