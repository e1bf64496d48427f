#pragma once

// The conversion between a model value (A) and its database record (B). mapToB builds a
// new record that is not stored yet; mapToA reads a record back and fails with an error
// when the record cannot make a valid model.

namespace lw {

template <class A, class B>
class IMapper {
public:
    virtual ~IMapper() = default;
    virtual A mapToA(const B& record) const = 0;
    virtual B mapToB(const A& model) const = 0;
};

}  // namespace lw
