#pragma once

#include "browseservices.h"
#include "data/records/countryitemmodel.h"
#include "diffinglistmodel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The countries the picker lists: name, flag address and whether it is the search's filter.
class CountryListModel : public DiffingListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The country picker's view model owns its list.")

public:
    enum Role { NameRole = Qt::UserRole + 1, FlagUrlRole, IsSelectedRole };

    CountryListModel(QUrl imageBase, std::function<std::optional<CountryItemModel>()> current,
                     QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setCountries(const QList<CountryItemModel> &countries);
    const QList<CountryItemModel> &countries() const { return m_countries; }
    void refreshSelection();

private:
    QUrl m_imageBase;
    std::function<std::optional<CountryItemModel>()> m_current;
    QList<CountryItemModel> m_countries;
};

// The country picker of the station search: the country service's state, its search text and the
// matching countries; choosing one makes it the station search's country filter and closes the
// picker (`chosen`).
class CountryPickerViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // After a failure: what failed, in the listener's words (ErrorTexts); empty otherwise.
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(CountryListModel *countries READ countries CONSTANT)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(bool showImages READ showImages NOTIFY showImagesChanged)

public:
    explicit CountryPickerViewModel(QObject *parent = nullptr);
    CountryPickerViewModel(const BrowseServices &services, QObject *parent = nullptr);

    // "loading", "success" or "failure".
    QString state() const;
    QString failureText() const;
    QString searchText() const;
    void setSearchText(const QString &text);
    CountryListModel *countries() const { return m_countries; }
    int selectedRow() const;
    bool showImages() const;

    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void repeat();

signals:
    void stateChanged();
    void searchTextChanged();
    void selectedRowChanged();
    void showImagesChanged();
    void chosen();

private:
    BrowseServices m_services;
    CountryListModel *m_countries;
};
