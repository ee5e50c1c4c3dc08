pragma ComponentBehavior: Bound
import QtQuick
import QtWebEngine
import Torvane

// A web page of a screen, in the application's one off-the-record web profile. Screens and their controllers drive
// it through `surface` (a WebSurface: load HTML or an address, run scripts, listen on channels, choose the navigation
// rule); the view only carries out what the surface asks and reports what the page does.
FocusScope {
    id: root
    objectName: "appWebView"

    // The navigation rule a screen picks from QML (WebSurface.ServicePages, ...); C++ may set any rule on the surface.
    property int rule: WebSurface.ServicePages
    readonly property alias title: view.title
    readonly property alias loading: view.loading
    readonly property alias loadProgress: view.loadProgress
    readonly property alias url: view.url
    readonly property alias profile: view.profile

    function installUserScript() {
        // Qt 6.4 declares the script collection for C++ only, so the linter cannot see its type.
        const scripts = view.userScripts // qmllint disable type
        const existing = scripts.find(surfaceObject.userScript.name)
        for (let i = 0; i < existing.length; ++i)
            scripts.remove(existing[i])
        if (surfaceObject.userScript.sourceCode.length > 0)
            scripts.insert(surfaceObject.userScript)
    }

    readonly property WebViewSurface surface: WebViewSurface {
        id: surfaceObject
        profile: App.webProfile
        rule: root.rule
        onHtmlLoadRequested: (html, baseUrl) => view.loadHtml(html, baseUrl)
        onUrlLoadRequested: url => {
            if (view.url.toString() === url.toString())
                view.reload()
            else
                view.url = url
        }
        onStopRequested: view.stop()
        onScriptRequested: (id, script) => view.runJavaScript(script, result => surfaceObject._scriptFinished(id, result))
        onUserScriptChanged: root.installUserScript()
    }

    WebEngineView {
        id: view
        objectName: "appWebEngineView"
        anchors.fill: parent
        focus: true
        profile: App.webProfile
        webChannel: surfaceObject.channel
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false

        onNavigationRequested: request => {
            if (!surfaceObject._navigationRequested(request.url, request.isMainFrame))
                request.reject()
        }
        onLoadingChanged: info => surfaceObject._loadingChanged(info.url, info.status, info.errorDomain, info.errorCode)
        onNewWindowRequested: request => surfaceObject._newWindowRequested(request.requestedUrl)
        onCertificateError: error => surfaceObject._certificateError(error)
        onRenderProcessTerminated: (status, exitCode) => surfaceObject._renderProcessTerminated()
        // The page's console stays out of the application's log: pages are content, not the application.
        onJavaScriptConsoleMessage: (level, message, line, source) => {}
    }
}
