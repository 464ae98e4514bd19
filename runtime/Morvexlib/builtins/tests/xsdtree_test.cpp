// Struct and array values to and from trees of nodes.
#include "number.h"
#include "structenv.h"
#include "xsdvalue.h"

namespace {

// Builds small programs whose variables are trees of nodes, structs and arrays, turns values into
// trees and back, and reads the results through element references. A test adds its descriptors
// and variables, makes each reference it will need, calls install(), and only then stores,
// converts and checks. The references are kept in `made` and looked up again by variable and
// items, so a path that was not registered fails the test instead of reading some other place.
class XsdTreeTest : public StructArrTest {
 protected:
  // The node type: a text and a dynamic array of nodes.
  uint32_t addNodeType() {
    // The two descriptors refer to each other: the array is made first with 0 as a placeholder for
    // its element descriptor, and the node's offset is patched in once it is known.
    uint32_t children = b.addArrayDesc(PB_STRUCT, 0, {0});
    uint32_t node = b.addStructDesc("Node", {{PB_STRING}, {PB_ARRAY, children}});
    b.patchData(children + ARR_ELEM_DESC, &node, sizeof node);
    return node;
  }
  // A bound struct variable's value.
  STRUCT_VALUE_T* bound(uint32_t var, uint32_t desc) {
    ELEMENT_ACCESSOR_T acc{};
    EXPECT_EQ(sdtBindOperand(&acc, OPERAND_DATA, int32_t(var), desc, 1), 1);
    return structAt(var);
  }
  // The text of the node reached by the member path from the tree variable.
  std::string nodeText(uint32_t tree, const std::vector<int32_t>& path) {
    // Each step down a tree takes two items, member 1 for the children array and then the child's
    // index; a last 0 picks the text. Path {2, 1} becomes {1, 2, 1, 1, 0}.
    std::vector<int32_t> items;
    for (int32_t i : path) {
      items.push_back(1);
      items.push_back(i);
    }
    items.push_back(0);
    return loadText(refs(tree, items), TYPE_STRUCT);
  }
  int32_t childCount(uint32_t tree, const std::vector<int32_t>& path) {
    std::vector<int32_t> items;
    for (int32_t i : path) {
      items.push_back(1);
      items.push_back(i);
    }
    // Ending on member 1 instead of 0 names the children array itself.
    items.push_back(1);
    OPERAND_T op = sOp(refs(tree, items));   // the operand names the struct variable
    valFetch(&op);
    // -1 cannot be mistaken for an empty children array, whose count is 0.
    return valReg.type == TYPE_ARRAY ? arrDimSize(&valReg.arrayValue, 0) : -1;
  }
  // Element references made after install() go into a second data area copy,
  // so all of them are made before: refs() finds them by their items.
  uint32_t refs(uint32_t var, const std::vector<int32_t>& items) {
    // The items must match those given to makeRef exactly, since the whole vector is compared.
    for (const auto& [key, offset] : made)
      if (key.first == var && key.second == items) return offset;
    ADD_FAILURE() << "reference not made before install";
    return 0;
  }
  void makeRef(uint32_t var, uint32_t desc, const std::vector<int32_t>& items) {
    made.push_back({{var, items}, ref(var, desc, items)});
  }
  // Registers two references for each path, the node's text (last item 0) and its children array
  // (last item 1), which are the ones nodeText and childCount ask for. The empty path stands for
  // the root node.
  void makeNodeRefs(uint32_t tree, uint32_t desc, const std::vector<std::vector<int32_t>>& paths) {
    for (const auto& path : paths) {
      std::vector<int32_t> items;
      for (int32_t i : path) {
        items.push_back(1);
        items.push_back(i);
      }
      items.push_back(0);
      makeRef(tree, desc, items);
      items.back() = 1;
      makeRef(tree, desc, items);
    }
  }
  std::vector<std::pair<std::pair<uint32_t, std::vector<int32_t>>, uint32_t>> made;
};

TEST_F(XsdTreeTest, StructBecomesNodeAndBack) {
  uint32_t node = addNodeType();
  uint32_t inner = b.addStructDesc("Inner", {{PB_INTEGER}, {PB_STRING}});
  uint32_t outer = b.addStructDesc("Outer", {{PB_STRING}, {PB_NUMBER}, {PB_STRUCT, inner}});
  uint32_t tree = structVar(node), value = structVar(outer), copy = structVar(outer);
  // Root, one child for each of the three members of Outer, and below child 2 the two members of
  // Inner.
  makeNodeRefs(tree, node, {{}, {0}, {1}, {2}, {2, 0}, {2, 1}});
  // The empty item list refers to the whole struct, which is fetched and stored in one go.
  for (auto items : std::vector<std::vector<int32_t>>{{0}, {1}, {2, 0}, {2, 1}, {}}) {
    makeRef(value, outer, items);
    makeRef(copy, outer, items);
  }
  install();
  storeText(refs(value, {0}), "hi", TYPE_STRUCT);
  storeText(refs(value, {1}), "2.5", TYPE_STRUCT);
  storeInt(refs(value, {2, 0}), 7, TYPE_STRUCT);
  storeText(refs(value, {2, 1}), "deep", TYPE_STRUCT);
  // xsdValueToTree takes its source from the register, so the struct has to be fetched first.
  OPERAND_T whole = sOp(refs(value, {}));
  valFetch(&whole);
  ASSERT_EQ(pendingError(), 0);
  xsdValueToTree(bound(tree, node), TYPE_STRUCT);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.structValue.descriptor, nullptr);   // taken out of the register
  EXPECT_EQ(childCount(tree, {}), 3);
  EXPECT_EQ(nodeText(tree, {0}), "hi");
  EXPECT_EQ(nodeText(tree, {1}), "2.5");
  EXPECT_EQ(childCount(tree, {2}), 2);
  EXPECT_EQ(nodeText(tree, {2, 0}), "7");
  EXPECT_EQ(nodeText(tree, {2, 1}), "deep");

  // The still empty copy is fetched because xsdTreeToValue fills the struct that is already in the
  // register; without a descriptor there it would have no members to fill. valStore then writes
  // the result back to the variable.
  OPERAND_T empty = sOp(refs(copy, {}));
  valFetch(&empty);
  xsdTreeToValue(structAt(tree), TYPE_STRUCT);
  EXPECT_EQ(pendingError(), 0);
  valStore(&empty, TYPE_STRUCT);
  EXPECT_EQ(loadText(refs(copy, {0}), TYPE_STRUCT), "hi");
  OPERAND_T number = sOp(refs(copy, {1}));
  valFetch(&number);
  ASSERT_EQ(valReg.type, TYPE_NUMBER);
  EXPECT_DOUBLE_EQ(numToReal(&valReg.number), 2.5);
  EXPECT_EQ(loadInt(refs(copy, {2, 0}), TYPE_STRUCT), 7);
  EXPECT_EQ(loadText(refs(copy, {2, 1}), TYPE_STRUCT), "deep");
}

TEST_F(XsdTreeTest, ArrayBecomesChildrenAndBackIntoADynamicArray) {
  uint32_t node = addNodeType();
  // The size 0 makes the dimension dynamic, so the array gets its length from what is stored in
  // it.
  uint32_t ints = b.addArrayDesc(PB_INTEGER, DESC_NONE, {0});
  uint32_t grid = b.addArrayDesc(PB_INTEGER, DESC_NONE, {2, 3});
  uint32_t tree = structVar(node), gridTree = structVar(node);
  uint32_t source = arrayVar(ints), target = arrayVar(ints), cells = arrayVar(grid);
  makeNodeRefs(tree, node, {{}, {0}, {1}, {2}});
  // The grid's tree has three children with two leaves each; only the first two leaves and the
  // last one are read.
  makeNodeRefs(gridTree, node, {{}, {0}, {1}, {2}, {0, 0}, {0, 1}, {2, 1}});
  for (int32_t i = 0; i < 3; ++i) {
    makeRef(source, ints, {i});
    makeRef(target, ints, {i});
  }
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 3; ++j) makeRef(cells, grid, {i, j});
  makeRef(source, ints, {});
  makeRef(target, ints, {});
  makeRef(cells, grid, {});
  install();
  for (int32_t i = 0; i < 3; ++i) storeInt(refs(source, {i}), 10 * (i + 1));
  OPERAND_T whole = aOp(refs(source, {}));
  valFetch(&whole);
  xsdValueToTree(bound(tree, node), TYPE_ARRAY);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(childCount(tree, {}), 3);
  EXPECT_EQ(nodeText(tree, {0}), "10");
  EXPECT_EQ(nodeText(tree, {2}), "30");

  OPERAND_T into = aOp(refs(target, {}));
  // Puts an array with the right descriptor but no elements into the register; the conversion has
  // to grow it to three.
  valFetch(&into);
  xsdTreeToValue(structAt(tree), TYPE_ARRAY);
  EXPECT_EQ(pendingError(), 0);
  ASSERT_NE(valReg.arrayValue.descriptor, nullptr);
  EXPECT_EQ(arrDimSize(&valReg.arrayValue, 0), 3);
  valStore(&into, TYPE_ARRAY);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(loadInt(refs(target, {i})), 10 * (i + 1));

  // Two dimensions: the outer level counts the last dimension, the leaves
  // take the elements in storage order.
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 3; ++j) storeInt(refs(cells, {i, j}), 3 * i + j);
  OPERAND_T all = aOp(refs(cells, {}));
  valFetch(&all);
  xsdValueToTree(bound(gridTree, node), TYPE_ARRAY);
  EXPECT_EQ(childCount(gridTree, {}), 3);
  EXPECT_EQ(childCount(gridTree, {0}), 2);
  // The storage order here is row by row, so the six elements 0 to 5 fall in pairs on the
  // children: 0 and 1 under child 0, 2 and 3 under child 1, 4 and 5 under child 2.
  EXPECT_EQ(nodeText(gridTree, {0, 0}), "0");
  EXPECT_EQ(nodeText(gridTree, {0, 1}), "1");
  EXPECT_EQ(nodeText(gridTree, {2, 1}), "5");
}

TEST_F(XsdTreeTest, OnlyNodesAreFilled) {
  uint32_t node = addNodeType();
  // The first member is a string as in a node, but the second is no array, so the type must be
  // turned down as a whole and its string left empty.
  uint32_t notNode = b.addStructDesc("Pair", {{PB_STRING}, {PB_INTEGER}});
  uint32_t tree = structVar(node), pair = structVar(notNode);
  makeNodeRefs(tree, node, {{}});
  makeRef(pair, notNode, {0});
  install();
  setText("kept");
  xsdValueToTree(bound(pair, notNode), TYPE_STRING);
  EXPECT_EQ(loadText(refs(pair, {0}), TYPE_STRUCT), "");
  setText("leaf");
  xsdValueToTree(bound(tree, node), TYPE_STRING);
  EXPECT_EQ(nodeText(tree, {}), "leaf");
  EXPECT_EQ(childCount(tree, {}), 0);
  // A different text in the register shows whether the conversion replaced it: it must for the
  // node and must not for the pair.
  setText("other");
  xsdTreeToValue(structAt(tree), TYPE_STRING);
  EXPECT_EQ(std::string(valReg.text), "leaf");
  setText("other");
  xsdTreeToValue(structAt(pair), TYPE_STRING);
  EXPECT_EQ(std::string(valReg.text), "other");
}

}  // namespace
