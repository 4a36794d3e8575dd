/*
 * Declares five QObject test classes whose private slots QTest runs as test functions, in the
 * order they are declared. A slot with a _data suffix fills the rows for the slot of the same
 * name, which then runs once per row. The classes hold no state in common, and each can be built
 * and run on its own.
 */
#pragma once

#include <QObject>

// The test classes of the design test binary, run in turn by its main.

class PaletteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs one palette colour with its expected light and dark values.
    void coloursOfBothSchemes_data();
    void coloursOfBothSchemes();
    void borderIsTranslucentInk();
    void colorFromHexSplitsChannels();
    // Watches palette-change events on widgets in two separate top-level windows.
    void appliedSchemeReachesEveryWidget();
};

class AppTypeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bundledFilesMatchTheirDigests();
    void registeredFacesResolve();
    void aCharacterTheFacesLackComesFromASystemFace();
};

class BuildingBlocksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls init before every test function of this class, and before each data row.
    void init();
    void eyebrowUpperCasesWithFullMapping_data();
    void eyebrowUpperCasesWithFullMapping();
    void disabledButtonsDimFillAndText_data();
    void disabledButtonsDimFillAndText();
    void pressedButtonsLightenTheirFill();
    void flatTextButtonsShowTheFocusRingWhenTabbedTo();
    void buttonSizeAddsPadding_data();
    void buttonSizeAddsPadding();
    void labeledFieldShowsPlaceholderAndGrowsToFourLines();
    void labeledFieldReportsEdits();
    void statusPillDefaultsToSecondaryStyle();
    void surfaceDrawsCardWithHairline();
    void symbolSitsOnTheFirstLineOfItsText();
    void hairlineKeepsTheBorderTranslucentOnACard();
    void aCardDrawsExactlyItsRoundedShapeWhateverPartIsExposed();
    void stockDialogButtonsTakeTheLookOfTheirRole();
    void labelsNeverInterpretMarkup();
    void elidedTextEndsInEllipsis();
    void elidedTextNeverSplitsAGraphemeCluster();
    void segmentedPickerReportsChoices();
    void disclosureShowsContentWhileExpanded();
    void menuButtonChevronFollowsItsLabel();
    void shortAndLongPagesStandAtTheSamePlace();
    void pageScrollBarRepaintsOnlyWhereItsHandleMoves();
};

class SymbolTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySymbolRenders();
    void tintKeepsOnlyTheColour();
    void cacheServesTheSameImage();
};

class SettingTypesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workspacePageTable();
    void workspacePageGroups();
    void workspacePageParsingIsExact_data();
    void workspacePageParsingIsExact();
    void settingRawValuesRoundTrip();
    void settingParsingIsExact();
    void appearanceSchemes();
    void windowIconArtworkFollowsSystemOnlyForSystem();
    void fakeSystemSchemeSignalsChangesOnce();
};
