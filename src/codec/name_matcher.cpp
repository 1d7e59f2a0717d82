// The name automaton: built in three passes. The names, sorted, go into a
// trie whose children are kept as sibling lists (sorted insertion appends
// each new child after its smaller siblings, and a child that already exists
// for the next byte can only be the last one added). The trie is then
// renumbered depth first into the compact nodes and edges, and the failure
// and output links are set breadth first, each node's from nodes nearer the
// root.
#include "codec/name_matcher.h"

#include <algorithm>
#include <numeric>

namespace palmdoc {

std::uint32_t NameMatcher::edge_of_many(const Node& n, std::uint8_t byte) const {
  if (n.children == 0) return none;
  const Edge* begin = edges_.data() + n.child;
  const Edge* end = begin + n.children;
  // A plain scan for a few edges, a binary search for more.
  if (n.children <= 8) {
    for (const Edge* e = begin; e != end; ++e) {
      if (e->label == byte) return e->target;
    }
    return none;
  }
  const Edge* at = std::lower_bound(begin, end, byte, [](const Edge& e, std::uint8_t b) { return e.label < b; });
  return at != end && at->label == byte ? at->target : none;
}

// A node of the trie as it is built, in order of creation.
struct NameMatcher::TrieNode {
  std::uint32_t first_child = none;
  std::uint32_t last_child = none;
  std::uint32_t next_sibling = none;
  std::uint32_t output = none;
  std::uint32_t children = 0;
  std::uint8_t label = 0;
};

NameMatcher::NameMatcher(const std::vector<std::string>& names) {
  same_name_.assign(names.size(), none);
  lengths_.resize(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) lengths_[k] = static_cast<std::uint32_t>(names[k].size());
  lay_out(build_trie(names));
  link();
}

// The trie of the names, added in byte order so that a name's path shares
// its prefix with the name added before it; equal names are chained in
// same_name_ in the order given.
std::vector<NameMatcher::TrieNode> NameMatcher::build_trie(const std::vector<std::string>& names) {
  std::size_t bytes = 1;
  for (const std::string& name : names) bytes += name.size();
  std::vector<TrieNode> trie(1);
  trie.reserve(bytes);  // at most one node per byte of the names, and the root
  std::vector<std::uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  std::uint32_t previous = none;  // the last name added, to chain equal names in order
  for (const std::uint32_t k : order) {
    const std::string& name = names[k];
    if (name.empty()) continue;
    if (previous != none && names[previous] == name) {
      same_name_[previous] = k;
      previous = k;
      continue;
    }
    std::uint32_t node = 0;
    for (const char ch : name) {
      const auto c = static_cast<std::uint8_t>(ch);
      const std::uint32_t last = trie[node].last_child;
      if (last != none && trie[last].label == c) {
        node = last;
        continue;
      }
      const auto child = static_cast<std::uint32_t>(trie.size());
      TrieNode t;
      t.label = c;
      trie.push_back(t);
      if (last == none) {
        trie[node].first_child = child;
      } else {
        trie[last].next_sibling = child;
      }
      trie[node].last_child = child;
      ++trie[node].children;
      node = child;
    }
    trie[node].output = k;
    previous = k;
  }
  return trie;
}

// The nodes numbered depth first (a node, then each of its subtrees in byte
// order), a node of one child keeping it in itself, the others' edges in
// edges_.
void NameMatcher::lay_out(const std::vector<TrieNode>& trie) {
  std::vector<std::uint32_t> number(trie.size());
  std::vector<std::uint32_t> stack{0};
  std::vector<std::uint32_t> reversed;
  std::uint32_t next = 0;
  while (!stack.empty()) {
    const std::uint32_t t = stack.back();
    stack.pop_back();
    number[t] = next++;
    reversed.clear();
    for (std::uint32_t c = trie[t].first_child; c != none; c = trie[c].next_sibling) reversed.push_back(c);
    stack.insert(stack.end(), reversed.rbegin(), reversed.rend());
  }
  nodes_.resize(trie.size());
  first_name_.assign(trie.size(), none);
  output_link_.assign(trie.size(), none);
  for (std::uint32_t t = 0; t < trie.size(); ++t) {
    Node& n = nodes_[number[t]];
    first_name_[number[t]] = trie[t].output;
    n.children = static_cast<std::uint16_t>(trie[t].children);
    if (trie[t].children == 1) {
      n.child = number[trie[t].first_child];
      n.label = trie[trie[t].first_child].label;
    } else if (trie[t].children > 1) {
      n.child = static_cast<std::uint32_t>(edges_.size());
      for (std::uint32_t c = trie[t].first_child; c != none; c = trie[c].next_sibling) {
        edges_.push_back({number[c], trie[c].label});
      }
    }
  }
}

// The failure and output links, breadth first.
void NameMatcher::link() {
  const auto each_child = [this](std::uint32_t node, auto&& visit) {
    const Node& n = nodes_[node];
    if (n.children == 1) {
      visit(n.label, n.child);
    } else {
      for (std::uint32_t e = n.child; n.children > 1 && e < n.child + n.children; ++e) {
        visit(edges_[e].label, edges_[e].target);
      }
    }
  };
  each_child(root, [this](std::uint8_t label, std::uint32_t child) { root_next_[label] = child; });
  std::vector<std::uint32_t> queue{root};
  queue.reserve(nodes_.size());
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const std::uint32_t node = queue[at];
    each_child(node, [&](std::uint8_t label, std::uint32_t child) {
      const std::uint32_t fail = node == root ? root : step(nodes_[node].fail, label);
      nodes_[child].fail = fail;
      output_link_[child] = nodes_[fail].report;
      nodes_[child].report = first_name_[child] != none ? child : output_link_[child];
      queue.push_back(child);
    });
  }
}

std::size_t NameMatcher::memory_bytes() const {
  return nodes_.capacity() * sizeof(Node) + edges_.capacity() * sizeof(Edge) + sizeof root_next_ +
         (first_name_.capacity() + output_link_.capacity() + same_name_.capacity() + lengths_.capacity()) *
             sizeof(std::uint32_t);
}

}  // namespace palmdoc
