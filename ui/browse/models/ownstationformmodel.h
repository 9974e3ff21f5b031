#pragma once

#include "browseservices.h"
#include "data/store/radiouseritemmodel.h"

#include <QImage>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class PortalFileChooser;

// The form that adds an own station or edits one: name, stream address and logo. The logo comes
// from a file the listener drops on the form or picks in the file dialog; it is read with limits
// (LogoFile) on a worker thread, and a file that is too large or not a picture leaves a message
// and changes nothing stored. Adding or saving hands the three values to the own-station service,
// the name as typed and the address without the white space around it (a pasted address often
// brings a space or a line break along); every way out of the form (add, save, back) ends with
// `finished`.
class OwnStationFormModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The own stations screen makes its form.")
    Q_PROPERTY(bool isEdit READ isEdit CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString stream READ stream WRITE setStream NOTIFY streamChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(bool reading READ reading NOTIFY readingChanged)
    // The text of the last logo that could not be taken; empty otherwise.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    // A typed address that the form refuses: the hint under it says what it takes.
    Q_PROPERTY(bool streamRefused READ streamRefused NOTIFY canSaveChanged)
    // Where the file dialog opens: the pictures folder, else the home folder.
    Q_PROPERTY(QUrl pictureFolder READ pictureFolder CONSTANT)
    // The file name patterns of pictures the logo may come from ("*.png").
    Q_PROPERTY(QStringList picturePatterns READ picturePatterns CONSTANT)

public:
    // Edits `station`, or adds a station when it is null; the stored logo of an edited station is
    // read as the form's first image.
    OwnStationFormModel(const BrowseServices &services, RadioUserItemModelPtr station, QObject *parent = nullptr);

    bool isEdit() const { return m_station != nullptr; }
    RadioUserItemModelPtr station() const { return m_station; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString stream() const { return m_stream; }
    void setStream(const QString &stream);
    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    bool reading() const { return m_reading; }
    QString message() const { return m_message; }
    bool canSave() const;
    bool streamRefused() const;

    // The enabling rule of the add/save button: a name that is not empty (blanks count) and a
    // stream address the player would open, an http or https address with a host, once the white
    // space around it is dropped.
    static bool canSave(const QString &name, const QString &stream);
    // Whether `stream` as typed is refused: not empty, and no such address.
    static bool isStreamRefused(const QString &stream);
    // The address that is checked and stored for `stream` as typed.
    static QString storedStream(const QString &stream) { return stream.trimmed(); }
    static QUrl pictureFolder();

    // Picked in the file dialog: the file's picture replaces the logo; a file that gives none
    // clears it and says why.
    Q_INVOKABLE void pickFile(const QUrl &file);
    // Dropped on the logo zone: the first local file's picture becomes the logo; anything else
    // leaves the logo as it was (and says why). Returns whether the drop was taken.
    Q_INVOKABLE bool dropFiles(const QList<QUrl> &files);
    // The file dialog is about to open: the popover may close again on clicks elsewhere.
    Q_INVOKABLE void pickerOpening();
    // A click on the logo zone: asks the desktop portal's file chooser for a picture (the desktop's
    // own dialog, in the listener's language); where no portal answers, `ownPickerWanted` asks the
    // view for its own dialog.
    Q_INVOKABLE void openPicker();
    // The title and the file types of the picker.
    static QString pickerTitle();
    static QStringList picturePatterns();
    // Adds or saves the station, then leaves the form.
    Q_INVOKABLE void save();
    // Leaves the form without storing anything.
    Q_INVOKABLE void back();

signals:
    void nameChanged();
    void streamChanged();
    void imageChanged();
    void readingChanged();
    void messageChanged();
    void canSaveChanged();
    void finished();
    void ownPickerWanted();

private:
    enum class OnFailure { clear, keep };
    void readLogo(const QString &filePath, OnFailure onFailure);
    void setImage(const QImage &image);
    void setMessage(const QString &message);

    BrowseServices m_services;
    RadioUserItemModelPtr m_station;
    QString m_name;
    QString m_stream;
    QImage m_image;
    bool m_reading = false;
    QString m_message;
    quint64 m_readGeneration = 0;
    PortalFileChooser *m_chooser = nullptr;
};
