#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

// A strict reading of one JSON object's optional fields, for models whose answer is either read whole or not at all:
// a missing key or null gives the field's default, a value of another kind marks the whole reading failed (ok()
// turns false and stays false). int accepts only an integral JSON number within 64 bits (72.0 is refused), number
// any finite JSON number, text only a string, an object only an object, a list only an array of objects.
class StrictJson {
public:
    // A value that is no object fails the reading (null reads as an empty object).
    explicit StrictJson(const nlohmann::ordered_json &object);

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

    qint64 integer(const char *key, qint64 fallback = 0);
    double number(const char *key, double fallback = 0.0);
    QString text(const char *key, const QString &fallback = QString());
    // An int that the model does not keep: only its kind is checked.
    void check(const char *key) { integer(key); }
    // The object under key; an empty object when missing or null.
    const nlohmann::ordered_json &object(const char *key);
    // The objects of the array under key, in order; empty when missing or null.
    std::vector<const nlohmann::ordered_json *> objects(const char *key);

private:
    // The value under key, or null when missing.
    const nlohmann::ordered_json &at(const char *key) const;

    const nlohmann::ordered_json &m_object;
    bool m_ok = true;
};
