#include "projector/autolock/BuiltInButtonCommands.h"

#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/pages/IConsumerWnd.h"
#include "layout/widgets/ButtonWidget.h"
#include "links/core/I2C.h"
#include "log/core/ILogHost.h"
#include "log/streams/qv_streambuf.h"
#include "log/streams/tostream.h"
#include "projector/executor/I2CConsumer.h"
#include "projector/executor/IProjectorHost.h"
#include "projector/tool/FileDialogService.h"
#include "projector/tool/ProjectorControlDocument.h"
#include "projector/tool/ProjrCtrlTool.h"

#include <string>
#include <vector>

namespace BuiltInButtonCommands
{
namespace
{
std::unique_ptr<IAutolockTest>& AutolockTest()
{
    static std::unique_ptr<IAutolockTest> test;
    return test;
}

AutolockTestFactory& Factory()
{
    static AutolockTestFactory factory;
    return factory;
}

// The comma-separated fields of an options text; missing ones are empty.
std::vector<CString> OptionFields(const CString& options, std::size_t count)
{
    std::vector<CString> fields;
    const std::string& text = options.str();
    std::size_t start = 0;
    while (fields.size() < count)
    {
        const std::size_t comma = text.find(',', start);
        if (start > text.size())
            fields.emplace_back();
        else
            fields.emplace_back(
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    }
    return fields;
}

CString FieldText(const CString& name)
{
    Field* field = name.IsEmpty() ? nullptr : FieldList::GetInstance().Find(name);
    return field ? CString(field->GetValue()) : CString();
}

// Sets a field as the user would: its consumers hear of it.
void SetFromButton(ButtonWidget& button, Field* field, const CString& text)
{
    if (FieldProducer* producer = button.GetOwner().GetProducer())
        producer->SetFieldAndNotify(field, Value(text));
    else
        field->SetValue(Value(text));
}

FieldProducer* CommandProducer()
{
    ProjrCtrlTool* tool = ProjrCtrlTool::Get();
    if (ProjectorControlDocument* document = tool ? tool->GetDocument() : nullptr)
        return &document->GetCommandProducer();
    return I2CConsumer::GetInstance()->GetProducer();
}

void Browse(ButtonWidget& button)
{
    const std::vector<CString> options = OptionFields(button.GetOptions(), 4);
    FileDialogRequest request;
    request.save = options[0].CompareNoCase("save") == 0;
    CString extension = options[2];
    request.filter = BrowseFilter(options[1], extension);
    request.defaultExtension = extension.GetLength() > 2 ? extension.Mid(2) : CString();
    request.confirmOverwrite = true;
    const CString path = GetFileDialogService().ChooseFile(request, CProjMgrApp::MainWindow());
    if (path.IsEmpty() || options[3].IsEmpty())
        return;
    if (Field* field = FieldList::GetInstance().Find(options[3]))
        SetFromButton(button, field, path);
}

void BrowseDir(ButtonWidget& button)
{
    const std::vector<CString> options = OptionFields(button.GetOptions(), 3);
    const CString& targetName = options[0];
    const CString& start = options[1];
    const CString& titleText = options[2];
    FieldList& fields = FieldList::GetInstance();
    Field* target = fields.Find(targetName);
    if (!target)
        target = fields.SetValue(targetName, Value(""));

    CString folder = CString(target->GetValue());
    if (folder.IsEmpty() && !start.IsEmpty())
    {
        folder = fields.Find(start) ? FieldText(start) : start;
        // The folder part of the path.
        const std::string& text = folder.str();
        const std::size_t slash = text.find_last_of("/\\");
        folder = slash == std::string::npos ? CString() : CString(text.substr(0, slash + 1));
    }
    // No trailing separator, except on the root.
    if (folder.GetLength() > 1 && (folder.Right(1) == "/" || folder.Right(1) == "\\"))
        folder = folder.Left(folder.GetLength() - 1);

    CString title = fields.Find(titleText) ? FieldText(titleText) : titleText;
    if (title.IsEmpty())
        title = kDefaultFolderTitle;

    CString chosen = GetFileDialogService().ChooseFolder(folder, title, CProjMgrApp::MainWindow());
    if (chosen.IsEmpty())
        return;
    if (chosen.Right(1) != "/")
        chosen += '/';
    SetFromButton(button, target, chosen);
}

// What the user is told was refused: the button as it reads ("Read all"),
// without its keyboard mark.
std::string Attempt(const ButtonWidget& button)
{
    QString text = button.text();
    text.remove(QLatin1Char('&'));
    return text.isEmpty() ? std::string("The button's action") : text.toStdString();
}

void Refresh(ButtonWidget& button)
{
    if (IProjectorHost::RefusedOnCurrentLink(Attempt(button)))
        return;
    IConsumerWnd& window = button.GetOwner();
    window.CommitEdits();
    if (FieldProducer* producer = window.GetProducer())
        producer->RequestRefresh(&window);
}

CString CommandId(ButtonWidget& button)
{
    button.GetOwner().CommitEdits();
    const CString& options = button.GetOptions();
    if (Field* field = options.IsEmpty() ? nullptr : FieldList::GetInstance().Find(options))
        return CString(field->GetValue());
    return options;
}

void Write(ButtonWidget& button)
{
    const CString id = CommandId(button);
    I2CConsumer::GetInstance()->WriteCommands(CommandProducer(), id, Attempt(button));
}

void Read(ButtonWidget& button)
{
    const CString id = CommandId(button);
    I2CConsumer::GetInstance()->ReadCommands(CommandProducer(), id, Attempt(button));
}

void Reset(ButtonWidget& button)
{
    if (IProjectorHost::RefusedOnCurrentLink(Attempt(button)))
        return;
    if (IProjectorHost* host = IProjectorHost::Get())
        if (I2C* transport = host->GetCurrentTransport())
            transport->Reset();
}

void Cancel(ButtonWidget&)
{
    if (IProjectorHost* host = IProjectorHost::Get())
        host->SetCancel(true);
}

void AlfDvt(ButtonWidget& button)
{
    tostream status(kAutolockChannel, 256, 1);
    status << "" << std::flush;
    // A channel gets its pane with its first text, which comes only after
    // this; the first click must find the pane to bring it to the front.
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->AnnouncePane(kAutolockChannel);
    if (qv_streambuf* buffer = status.GetFormattingBuffer())
        buffer->Show();
    button.GetOwner().CommitEdits();

    std::unique_ptr<IAutolockTest>& test = AutolockTest();
    const CString& options = button.GetOptions();
    if (options == "RESET")
    {
        if (test && test->GetState() == IAutolockTest::kRunning)
        {
            status << "Cannot reset test while running. Hit \"stop\" first." << std::endl;
            return;
        }
        test.reset();
        status << "Test reset.  Click \"Run/Step\" to begin a new test" << std::endl;
        return;
    }
    if (options != "RUNSTEP")
        return;
    // A step sets up the signal generator and the projector and polls them.
    if (IProjectorHost::RefusedOnCurrentLink(Attempt(button)))
    {
        status << LogError << "Autolock test step not run: a download holds the link." << std::endl << LogNormal;
        return;
    }
    if (!test)
    {
        test = Factory() ? Factory()() : nullptr;
        if (test)
            status << "Autolock Device Verification Test v" << kAutolockVersion << std::endl;
        if (!test || !test->Init())
        {
            status << LogError << "Error: Failed to initialize test object.  Test aborted";
            status << std::endl;
            status << LogNormal;
            test.reset();
            return;
        }
    }
    if (!test->RunStep())
        test.reset();
}

const ButtonCommands::Entry kTable[] = {
    {"browse", &Browse}, {"browsedir", &BrowseDir}, {"refresh", &Refresh},
    {"write", &Write},   {"read", &Read},           {"reset", &Reset},
    {"cancel", &Cancel}, {"alfdvt", &AlfDvt},       {nullptr, nullptr},
};
} // namespace

void Install()
{
    ButtonCommands::Install(kTable);
}

const ButtonCommands::Entry* Table()
{
    return kTable;
}

void SetAutolockTestFactory(AutolockTestFactory factory)
{
    Factory() = std::move(factory);
}

IAutolockTest* GetAutolockTest()
{
    return AutolockTest().get();
}

void DeleteAutolockTest()
{
    AutolockTest().reset();
}

CString BrowseFilter(const CString& description, CString& extension)
{
    if (extension.IsEmpty())
        extension = "*.*";
    else if (extension[0] == '.')
        extension = "*" + extension;
    else if (extension.Left(2) != "*.")
        extension = "*." + extension;
    if (!description.IsEmpty() && extension != "*.*")
        return description + " (" + extension + ")|" + extension + "|All Files (*.*)|*.*||";
    return "All Files (*.*)|*.*||";
}
} // namespace BuiltInButtonCommands
