#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Generated question banks: questions with stems (some with a hint block and relative media links), answers,
// explanations, subjects, systems, difficulty, peer statistics and media names. The same seed gives the same banks.
class DemoBanks {
public:
    struct Bank {
        QString key;
        int step = 0;
        QString name;
        QList<nlohmann::ordered_json> questions; // the service's question objects, ascending id
    };

    // Two banks ("step1" and "step2") of questionsPerBank questions each.
    static DemoBanks generate(int questionsPerBank = 150);

    void addBank(Bank bank) { m_banks.append(std::move(bank)); }
    const QList<Bank> &banks() const { return m_banks; }
    const Bank *bankByStep(int step) const;
    const Bank *bankByKey(const QString &key) const;
    // The question, searched in every bank when step is not given.
    std::optional<nlohmann::ordered_json> question(qint64 id, std::optional<int> step = std::nullopt) const;

    // The stem as plain text: tags replaced by blanks, runs of white space collapsed.
    static QString plainText(const QString &html);

private:
    QList<Bank> m_banks;
};
