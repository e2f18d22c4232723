/*
 * Carries a success value or an error text as an ordinary return value. A function returns either
 * a T or fail(...), and the implicit constructors wrap it. The caller tests the result before
 * reading it, and can hand a failure on through take_error, even into a Result of another type.
 */
#pragma once
// A command's value or its one error text. No exception crosses a module's edge.
#include <string>
#include <utility>
#include <variant>

namespace dizor {

struct Error {
    std::string text;
};

inline Error fail(std::string text) {
    return Error{std::move(text)};
}

template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    // Reading the value of a failed result makes std::get throw std::bad_variant_access, so
    // has_value comes first.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(v_).text; }
    Error take_error() { return std::move(std::get<1>(v_)); }

  private:
    std::variant<T, Error> v_;
};

struct Unit {};

// Success has no value to hold, so a flag marks failure; a failure with an empty text still counts
// as one.
template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error.text)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    const std::string& error() const { return error_; }
    Error take_error() { return Error{std::move(error_)}; }

  private:
    std::string error_;
    bool failed_ = false;
};

} // namespace dizor
