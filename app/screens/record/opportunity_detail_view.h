#pragma once

#include "core/record/discovery_record.h"
#include "core/record/validation_record.h"

#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace norvail {

class AppModel;
class LabeledField;
class LapsedNote;
class TintedLabel;

// The "Opportunity record" page: the opportunity's name, people, next steps, use case, open
// questions, disposition and validation, edited on copies and sent by three saves. Entries whose
// quotes lapsed and that are unchanged on the page carry a LapsedNote. The copies are loaded on
// first show and again whenever another opportunity is opened.
class OpportunityDetailView final : public QWidget {
    Q_OBJECT
public:
    explicit OpportunityDetailView(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] const DiscoveryRecord& record() const noexcept { return m_record; }
    [[nodiscard]] const ValidationRecord& validation() const noexcept { return m_validation; }
    [[nodiscard]] const std::string& loadedID() const noexcept { return m_loadedID; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct DiscoveryField {
        std::string_view key;
        std::string DiscoveryRecord::*member;
        LabeledField* field;
        LapsedNote* note;
    };
    struct ValidationField {
        std::string_view key;
        std::string ValidationRecord::*member;
        LabeledField* field;
        LapsedNote* note;
    };

    QWidget* buildDetails();
    QWidget* buildPeople();
    QWidget* buildNextSteps();
    QWidget* buildUseCase();
    QWidget* buildValidation();
    void stateChanged();
    void load();
    void rebuildPeople();
    void rebuildNextSteps();
    void rebuildQuestions();
    void addPersonRow(std::size_t index);
    void addNextStepRow(std::size_t index);
    void addQuestionRow(std::size_t index);
    void refreshMarks();
    void refreshListHints();
    void refreshDisposition();
    void refreshNameNote();
    void saveDetails();
    void saveDiscovery();
    void saveValidation();
    [[nodiscard]] std::vector<SourceRef> acceptedCitations() const;

    AppModel& m_model;
    DiscoveryRecord m_record;
    ValidationRecord m_validation;
    std::string m_loadedID;
    std::string m_company;
    std::string m_title;

    LabeledField* m_companyField = nullptr;
    LabeledField* m_titleField = nullptr;
    TintedLabel* m_nameNote = nullptr;
    QVBoxLayout* m_peopleRows = nullptr;
    TintedLabel* m_peopleHint = nullptr;
    std::vector<LapsedNote*> m_peopleNotes;
    QVBoxLayout* m_stepRows = nullptr;
    std::vector<LapsedNote*> m_stepNotes;
    QVBoxLayout* m_questionRows = nullptr;
    TintedLabel* m_questionsHint = nullptr;
    std::vector<LapsedNote*> m_questionNotes;
    QComboBox* m_disposition = nullptr;
    TintedLabel* m_discoveryWarning = nullptr;
    TintedLabel* m_validationWarning = nullptr;
    std::vector<DiscoveryField> m_discoveryFields;
    std::vector<ValidationField> m_validationFields;
    bool m_loading = false;
};

} // namespace norvail
