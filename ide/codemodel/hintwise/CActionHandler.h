// The contract between completion actions and the completion service: one
// slot per action kind, in this binding order. A slot gets the concrete
// action and the pass-through context and returns the completion list.
#pragma once
#include "hintwise/HintwiseAction.h"

namespace hintwise {

// Receives a completion action as its concrete type, so an implementation reads that kind's fields
// without a cast or a switch on a kind code. The way here is double dispatch: Execute on the
// action picks a CallSlot overload for its own type, and that overload makes the virtual call. A
// new kind needs a slot here and an overload below, and since the slots are pure, each concrete
// handler must then implement it too.
class CActionHandler {
 public:
  // Virtual so that deleting a handler through a pointer to this interface runs the destructor of
  // the implementation.
  virtual ~CActionHandler() = default;
  // The context pointer carries no type: CallSlot and Execute hand it on without reading it, so
  // the caller of Execute and the handler must agree on what it points to. Insert or move slots
  // with care, because callers built against another declaration order would reach the wrong one.
  virtual CompletionList OnMetaBooleanRef(const MetaBooleanRefAction& action, void* context) = 0;
  virtual CompletionList OnMetaDesignerClassRef(const MetaDesignerClassRefAction& action, void* context) = 0;
  virtual CompletionList OnMetaComponentTypeRef(const MetaComponentTypeRefAction& action, void* context) = 0;
  virtual CompletionList OnMetaMethodTypeRef(const MetaMethodTypeRefAction& action, void* context) = 0;
  virtual CompletionList OnMetaVisibilityRef(const MetaVisibilityRefAction& action, void* context) = 0;
  virtual CompletionList OnMetaClassLibraryRef(const MetaClassLibraryRefAction& action, void* context) = 0;
  virtual CompletionList OnMetaClassTypeRef(const MetaClassTypeRefAction& action, void* context) = 0;
  virtual CompletionList OnMetaTagRef(const MetaTagRefAction& action, void* context) = 0;
  virtual CompletionList OnParameterInfo(const ParameterInfoAction& action, void* context) = 0;
  virtual CompletionList OnAuxFileRef(const AuxFileRefAction& action, void* context) = 0;
  virtual CompletionList OnFillFieldRef(const FillFieldRefAction& action, void* context) = 0;
  virtual CompletionList OnFileNameRef(const FileNameRefAction& action, void* context) = 0;
  virtual CompletionList OnAttributeRef(const AttributeRefAction& action, void* context) = 0;
  virtual CompletionList OnKeyRef(const KeyRefAction& action, void* context) = 0;
  virtual CompletionList OnCommandRef(const CommandRefAction& action, void* context) = 0;
  virtual CompletionList OnDataTypeRef(const DataTypeRefAction& action, void* context) = 0;
  virtual CompletionList OnObjectRef(const ObjectRefAction& action, void* context) = 0;
  virtual CompletionList OnMethodRef(const MethodRefAction& action, void* context) = 0;
  virtual CompletionList OnExprRef(const ExprRefAction& action, void* context) = 0;
  virtual CompletionList OnVariableRef(const VariableRefAction& action, void* context) = 0;
  virtual CompletionList OnClassRef(const ClassRefAction& action, void* context) = 0;
};

namespace impl {
// The slot of each kind.
inline CompletionList CallSlot(CActionHandler& h, const MetaBooleanRefAction& a, void* c) { return h.OnMetaBooleanRef(a, c); }
// Overload resolution on the action's static type chooses the slot at compile time, so each
// overload must name the slot of its own kind; a mismatch of type and slot does not compile, as
// the slots take different action types.
inline CompletionList CallSlot(CActionHandler& h, const MetaDesignerClassRefAction& a, void* c) { return h.OnMetaDesignerClassRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const MetaComponentTypeRefAction& a, void* c) { return h.OnMetaComponentTypeRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const MetaMethodTypeRefAction& a, void* c) { return h.OnMetaMethodTypeRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const MetaVisibilityRefAction& a, void* c) { return h.OnMetaVisibilityRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const MetaClassLibraryRefAction& a, void* c) { return h.OnMetaClassLibraryRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const MetaClassTypeRefAction& a, void* c) { return h.OnMetaClassTypeRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const MetaTagRefAction& a, void* c) { return h.OnMetaTagRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const ParameterInfoAction& a, void* c) { return h.OnParameterInfo(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const AuxFileRefAction& a, void* c) { return h.OnAuxFileRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const FillFieldRefAction& a, void* c) { return h.OnFillFieldRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const FileNameRefAction& a, void* c) { return h.OnFileNameRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const AttributeRefAction& a, void* c) { return h.OnAttributeRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const KeyRefAction& a, void* c) { return h.OnKeyRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const CommandRefAction& a, void* c) { return h.OnCommandRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const DataTypeRefAction& a, void* c) { return h.OnDataTypeRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const ObjectRefAction& a, void* c) { return h.OnObjectRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const MethodRefAction& a, void* c) { return h.OnMethodRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const ExprRefAction& a, void* c) { return h.OnExprRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const VariableRefAction& a, void* c) { return h.OnVariableRef(a, c); }
inline CompletionList CallSlot(CActionHandler& h, const ClassRefAction& a, void* c) { return h.OnClassRef(a, c); }
}  // namespace impl

// Defined here and not beside the action base because the body needs the complete CActionHandler
// and the overloads above. Code that instantiates Execute must therefore see this header. Being a
// template member, it may be defined in several source files without a clash at link time.
template <class K>
CompletionList HintwiseActionBase<K>::Execute(CActionHandler& handler, void* context) const {
  // The cast is valid only while K is the class that derives from HintwiseActionBase<K>. For a
  // VariableRefAction, K is VariableRefAction, the matching overload is chosen and OnVariableRef
  // runs.
  return impl::CallSlot(handler, static_cast<const K&>(*this), context);
}

}  // namespace hintwise
